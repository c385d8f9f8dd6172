// The main window's menus (File, Edit, Tools, Help, the list's context menu
// and the snapshot menu) and the commands that live only there.
#include "app/windows/MainWindow.h"

#include "app/startup/DesignFiles.h"
#include "app/update/WebAddresses.h"
#include "workspace/Settings.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QStandardPaths>
#include <QUrl>

namespace {

// The help page shipped with the program, in its read-only files.
QString helpPagePath()
{
    const QString base = workspace::ApplicationDataFolder();
    // The path is joined without a separator, so the data folder has to come with its trailing
    // slash.
    const QStringList candidates = {
        base + QStringLiteral("data/help/index.html"),
    };
    for (const QString &path : candidates)
        if (QFileInfo::exists(path))
            return QFileInfo(path).absoluteFilePath();
    // With no page found the first candidate is still returned, so openHelp() always has a path to
    // pass on; the list must therefore never be empty.
    return candidates.first();
}

} // namespace

// "SnapDIR" with the default in place of a folder that no longer exists.
QString MainWindow::snapshotFolder()
{
    // Has to stay a static member: the "Open output folder" command calls it from a lambda that
    // captures nothing.
    const workspace::Settings settings;
    QString folder = settings.snapshotFolder();
    if (!QDir(folder).exists()) {
        // Never the program's own folder: an installed program cannot write there.
        const QString own = workspace::WorkFolder() + QStringLiteral("OutputPicture/");
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        // The fallbacks are tried in order: the work folder's OutputPicture if it is already
        // there, then Pictures, which mkpath() creates when needed, then the home folder. Each of
        // them ends in a slash, while a stored folder is returned exactly as it was saved, so
        // callers that append a file name must check for the slash. The fallback is not written to
        // the settings here.
        if (QDir(own).exists())
            folder = own;
        else if (!pictures.isEmpty() && QDir().mkpath(pictures))
            folder = pictures + QLatin1Char('/');
        else
            folder = QDir::homePath() + QLatin1Char('/');
    }
    return folder;
}

void MainWindow::createMenus()
{
    m_menuBar = new QMenuBar(this);
    // Keeps the bar inside the window on desktops that would otherwise move it to a global menu
    // bar.
    m_menuBar->setNativeMenuBar(false);
    m_menuBar->setFixedHeight(23);
    m_menuBar->setStyleSheet(
        QStringLiteral("QMenuBar { background: transparent; border: none; }"
                       "QMenuBar::item { padding: 3px 10px; background: transparent; color: #1f2937; }"
                       "QMenuBar::item:selected { background: #e6eefd; border-radius: 4px; }"));

    QMenu *file = m_menuBar->addMenu(QStringLiteral("File"));
    m_addFilesAction = file->addAction(QStringLiteral("Add Files"), this, &MainWindow::addFilesFromDialog);
    m_addFolderAction = file->addAction(QStringLiteral("Add Folder"), this, &MainWindow::addFolderFromDialog);
    file->addSeparator();
    // Made before the design commands below, which use it as their receiver. It works on m_design
    // directly and reports a replaced design, so that designReplaced() can drop the old layer
    // index and refresh the preview.
    m_designFiles = new ui::DesignFiles(m_design, this);
    connect(m_designFiles, &ui::DesignFiles::designReplaced, this, &MainWindow::designReplaced);
    m_newDesignAction =
        file->addAction(QStringLiteral("New Design"), m_designFiles, &ui::DesignFiles::newDesign);
    m_openDesignAction =
        file->addAction(QStringLiteral("Open Design..."), m_designFiles, &ui::DesignFiles::openFromDialog);
    m_saveDesignAsAction =
        file->addAction(QStringLiteral("Save Design As..."), m_designFiles, &ui::DesignFiles::saveFromDialog);
    m_recentDesignsMenu = file->addMenu(QStringLiteral("Recent Designs"));
    // Filled each time the submenu is about to open, so it shows the list as it is at that moment.
    connect(m_recentDesignsMenu, &QMenu::aboutToShow, this,
            [this] { m_designFiles->fillRecentMenu(m_recentDesignsMenu); });
    file->addSeparator();
    m_fileInfoAction =
        file->addAction(QStringLiteral("File Information"), this, &MainWindow::showVideoInformation);
    // Gets no slot here: connectRun() ties it to startRun(), together with "Convert to...". The
    // menus must therefore exist before connectRun() is called.
    m_startAction = file->addAction(QStringLiteral("Start Watermarking"));
    // Follows the enabled state of m_startAction through the connection below, which is why it is
    // absent from the start states at the end: switching m_startAction off there switches this one
    // off too. That only works while the connection is made before the start states are set.
    m_checkVideosAction = file->addAction(QStringLiteral("Check all videos"), this, [this] { checkAllVideos(this); });
    m_checkVideosAction->setObjectName(QStringLiteral("CheckAllVideos"));
    // Usable when a run could start: videos listed, no run going.
    connect(m_startAction, &QAction::changed, m_checkVideosAction,
            [this] { m_checkVideosAction->setEnabled(m_startAction->isEnabled()); });
    file->addSeparator();
    m_closeAction = file->addAction(QStringLiteral("Close"), this, &QWidget::close);

    QMenu *edit = m_menuBar->addMenu(QStringLiteral("Edit"));
    m_removeAction = edit->addAction(QStringLiteral("Remove"), this, &MainWindow::removeSelectedVideo);
    m_clearAction = edit->addAction(QStringLiteral("Clear"), this, &MainWindow::clearList);
    edit->addSeparator();
    m_addTextAction = edit->addAction(QStringLiteral("Add Text"), this, &MainWindow::openTextEditor);
    m_addImageAction = edit->addAction(QStringLiteral("Add Image"), this, &MainWindow::openImageEditor);
    m_addShapeAction = edit->addAction(QStringLiteral("Add Shape"), this, &MainWindow::openShapeEditor);

    QMenu *tools = m_menuBar->addMenu(QStringLiteral("Tools"));
    m_optionsAction = tools->addAction(QStringLiteral("Option"));
    QMenu *afterDone = tools->addMenu(QStringLiteral("After Done"));
    m_afterDoneGroup = new QActionGroup(this);
    m_afterDoneGroup->setExclusive(true);
    const QStringList texts = workspace::Preferences::afterDoneMenuTexts();
    // The loop index is both the place in the menu and the value stored as the preference, so the
    // order of afterDoneMenuTexts() must match the action values. Reordering the texts alone would
    // change what a saved choice means.
    for (int i = 0; i < texts.size(); ++i) {
        QAction *item = afterDone->addAction(texts.at(i));
        item->setCheckable(true);
        item->setChecked(i == m_preferences.AfterDoneAction());
        m_afterDoneGroup->addAction(item);
        // Uses triggered, which only a user's choice emits. The setChecked() in the handler below
        // does not emit it, so the preference and the menu cannot set each other in a loop.
        connect(item, &QAction::triggered, this, [this, i] { m_preferences.setAfterDoneAction(i); });
    }
    connect(&m_preferences, &workspace::Preferences::afterDoneActionChanged, this, [this](int action) {
        const auto items = m_afterDoneGroup->actions();
        // Keeps the menu in step when the preference is changed elsewhere. A value outside the
        // list leaves the marks alone; a valid one also unchecks the previous item, because the
        // group is exclusive.
        if (action >= 0 && action < items.size())
            items.at(action)->setChecked(true);
    });

    QMenu *help = m_menuBar->addMenu(QStringLiteral("Help"));
    m_helpAction = help->addAction(QStringLiteral("Help Content"), this, &MainWindow::openHelp);
    m_supportAction = help->addAction(QStringLiteral("Support"), this, [] {
        QDesktopServices::openUrl(
            QUrl(QStringLiteral("mailto:%1?subject=Stampel").arg(QString::fromLatin1(ui::kSupportAddress))));
    });
    m_productInfoAction = help->addAction(QStringLiteral("Product Info"), this, [] {
        QDesktopServices::openUrl(QUrl(QString::fromLatin1(ui::kProductPageUrl)));
    });
    m_checkUpdateAction = help->addAction(QStringLiteral("Check Update"));
    // connectUpdateCheck() compares this value and passes true to the check when it is 99, the
    // same argument the options window's update button gives. Changing the number here without
    // changing it there would turn that argument to false.
    m_checkUpdateAction->setData(99);
    help->addSeparator();
    m_aboutAction = help->addAction(QStringLiteral("About"), this, &MainWindow::showAbout);

    // A menu bar outside a main window sizes itself from its items.
    m_menuBar->setGeometry(0, 0, 837, 23);

    // The add commands here share their slots with the Edit menu, but they are separate actions,
    // so enabling or disabling one does not affect its twin.
    m_listMenu = new QMenu(this);
    m_previewAction = m_listMenu->addAction(QStringLiteral("Preview"), this, &MainWindow::play);
    m_listMenu->addSeparator();
    m_listAddTextAction =
        m_listMenu->addAction(QStringLiteral("Add Text"), this, &MainWindow::openTextEditor);
    m_listAddImageAction =
        m_listMenu->addAction(QStringLiteral("Add Image"), this, &MainWindow::openImageEditor);
    m_listAddShapeAction =
        m_listMenu->addAction(QStringLiteral("Add Shape"), this, &MainWindow::openShapeEditor);
    m_listMenu->addSeparator();
    m_convertAction = m_listMenu->addAction(QStringLiteral("Convert to..."));

    m_snapshotMenu = new QMenu(this);
    // An action group is exclusive by default, so checking one format unchecks the other.
    // takeSnapshot() looks at the check mark of JPEG and not at the stored setting, and writes BMP
    // whenever that mark is off.
    auto *formats = new QActionGroup(this);
    m_jpegAction = m_snapshotMenu->addAction(QStringLiteral("JPEG"), this, [] {
        workspace::Settings().setSnapshotFormat(QStringLiteral("JPEG"));
    });
    m_bmpAction = m_snapshotMenu->addAction(
        QStringLiteral("BMP"), this, [] { workspace::Settings().setSnapshotFormat(QStringLiteral("BMP")); });
    for (QAction *a : {m_jpegAction, m_bmpAction}) {
        a->setCheckable(true);
        formats->addAction(a);
    }
    m_snapshotMenu->addSeparator();
    m_snapshotFolderAction = m_snapshotMenu->addAction(QStringLiteral("Select output folder"), this, [this] {
        const QString start = snapshotFolder();
        const QString chosen = QFileDialog::getExistingDirectory(this, QString(), start);
        // A cancelled dialog returns an empty string. The starting folder is stored then, which
        // also makes a fallback from snapshotFolder() the saved choice.
        workspace::Settings().setSnapshotFolder(chosen.isEmpty() ? start : chosen);
    });
    m_openSnapshotFolderAction = m_snapshotMenu->addAction(QStringLiteral("Open output folder"), this, [] {
        QDesktopServices::openUrl(QUrl::fromLocalFile(snapshotFolder()));
    });

    // Start states.
    for (QObject *control : {m_fileInfoAction, m_startAction, m_removeAction, m_clearAction, m_addTextAction,
                             m_addImageAction, m_addShapeAction})
        setEnabledOf(control, false);
    for (QObject *control : {m_optionsAction, m_checkUpdateAction, m_aboutAction})
        setEnabledOf(control, true);
}

void MainWindow::openHelp() { QDesktopServices::openUrl(QUrl::fromLocalFile(helpPagePath())); }

// m_lastOutputFile is set when a run finishes, so it is empty before the first one. In that case,
// or when the file has since been moved or deleted, the configured output folder is opened
// instead. runActions() creates the desktop actions if none were set.
void MainWindow::openOutputFolder()
{
    // The last converted video is shown selected in its folder.
    if (m_lastOutputFile.isEmpty() || !QFileInfo::exists(m_lastOutputFile))
        runActions().openFolder(workspace::Settings().outputDir());
    else
        runActions().showFileInFolder(m_lastOutputFile);
}
