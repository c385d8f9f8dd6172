/*
 * Fills the dialog once, in the constructor, from the records of a finished run, and keeps no copy
 * of them. Each row stores the full path of its kept file, or an empty string, as user data of the
 * third column. From then on that data is the only link to the files: selectedOutput reads it back
 * for the current row, and both the enabled state of the two file buttons and what a click opens
 * follow from it. The wording of results and totals comes from the output module's functions.
 */
#include "app/run/RunSummaryWindow.h"
#include "look/Look.h"

#include "output/RunActions.h"
#include "workspace/Settings.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

RunSummaryWindow::RunSummaryWindow(const std::vector<output::RunRecord> &records, const QString &totalTime,
                                   QWidget *parent, output::RunActions *actions)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("RunSummary"));
    setWindowTitle(QStringLiteral("Conversion Summary"));
    resize(640, 320);
    // Applied before the padding rule is added, since that rule is appended to whatever style
    // sheet the dialog holds by then.
    look::apply(this);
    // Its buttons sit in a layout: room around their captions.
    setStyleSheet(styleSheet() + QStringLiteral("QPushButton { padding: 3px 12px; }"));

    auto *layout = new QVBoxLayout(this);
    SummaryList = new QTreeWidget(this);
    SummaryList->setAccessibleName(QStringLiteral("Videos of the run"));
    SummaryList->setObjectName(QStringLiteral("SummaryList"));
    SummaryList->setRootIsDecorated(false);
    SummaryList->setColumnCount(3);
    SummaryList->setHeaderLabels(
        {QStringLiteral("Video"), QStringLiteral("Result"), QStringLiteral("Output File")});
    for (const output::RunRecord &r : records) {
        auto *item = new QTreeWidgetItem(SummaryList);
        item->setText(0, QFileInfo(r.source).fileName());
        item->setToolTip(0, r.source);
        item->setText(1, resultText(r));
        item->setToolTip(1, r.message);
        // The output by its name, the full path in the hint; nothing where
        // no file was kept.
        const bool kept = r.outcome != output::RunRecord::Outcome::NotStarted
                          && r.outcome != output::RunRecord::Outcome::Failed && !r.output.isEmpty()
                          && QFileInfo::exists(r.output);
        // Whether the file exists is looked up once, while the row is built. A stopped video with
        // output /v/a.mp4 on disk shows "a.mp4" here; a failed one leaves the cell blank even if
        // its record names an output.
        if (kept) {
            item->setText(2, QFileInfo(r.output).fileName());
            item->setToolTip(2, QDir::toNativeSeparators(r.output));
        }
        // Stored with the separators of the record, unlike the hint, because QUrl::fromLocalFile
        // and the folder action take this path later. An empty string marks a row with nothing to
        // open.
        item->setData(2, Qt::UserRole, kept ? r.output : QString());
    }
    // The first two columns fit their contents; the output column takes the remaining width, as a
    // tree view stretches its last section by default.
    SummaryList->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    SummaryList->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    layout->addWidget(SummaryList);

    const QString total = output::runTotalText(records, totalTime);
    TotalLabel = new QLabel(total, this);
    TotalLabel->setObjectName(QStringLiteral("TotalLabel"));
    layout->addWidget(TotalLabel);

    auto *buttons = new QHBoxLayout;
    OpenFileButton = new QPushButton(QStringLiteral("Open File"), this);
    OpenFileButton->setObjectName(QStringLiteral("OpenFileButton"));
    OpenFolderButton = new QPushButton(QStringLiteral("Open Folder"), this);
    OpenFolderButton->setObjectName(QStringLiteral("OpenFolderButton"));
    CloseButton = new QPushButton(QStringLiteral("Close"), this);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    buttons->addWidget(OpenFileButton);
    buttons->addWidget(OpenFolderButton);
    buttons->addStretch();
    buttons->addWidget(CloseButton);
    layout->addLayout(buttons);

    auto updateButtons = [this] {
        const bool file = !selectedOutput().isEmpty();
        OpenFileButton->setEnabled(file);
        OpenFolderButton->setEnabled(file);
    };
    connect(SummaryList, &QTreeWidget::currentItemChanged, this, updateButtons);
    // The signal reports later changes only, so the first state is set by hand. Adding rows
    // selects none of them, so both buttons start disabled.
    updateButtons();
    connect(OpenFileButton, &QPushButton::clicked, this, [this] {
        const QString file = selectedOutput();
        if (!file.isEmpty())
            QDesktopServices::openUrl(QUrl::fromLocalFile(file));
    });
    // The pointer is captured as it is and used at click time, long after the constructor has
    // returned.
    connect(OpenFolderButton, &QPushButton::clicked, this, [this, actions] {
        const QString file = selectedOutput();
        if (file.isEmpty())
            return;
        if (actions)
            actions->showFileInFolder(file);
        else
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(file).absolutePath()));
    });
    // Goes through the button instead of opening the file directly: click() does nothing on a
    // disabled button, so a double-click on a row without a file has no effect.
    connect(SummaryList, &QTreeWidget::itemDoubleClicked, OpenFileButton, &QPushButton::click);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::close);
}

QString RunSummaryWindow::resultText(const output::RunRecord &record) { return output::runResultText(record); }

// Empty both when no row is current and when the current row kept no file; callers treat the two
// alike.
QString RunSummaryWindow::selectedOutput() const
{
    const QTreeWidgetItem *item = SummaryList->currentItem();
    return item ? item->data(2, Qt::UserRole).toString() : QString();
}
