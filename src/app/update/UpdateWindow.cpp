/*
 * Works through a list of downloads by index while showing the progress: run() stores the job, a
 * timer calls fetch(0), and each finished transfer leads through onDone() to the next index or to
 * the end. One file and one transfer are in use at a time, the transfer writing into the file the
 * window owns. Failures and cancelling meet in stop(), which closes the dialog as rejected;
 * success hands the staged files to the callback and closes it as accepted.
 */
#include "app/update/UpdateWindow.h"
#include "look/Look.h"

#include "app/widgets/WindowPlacement.h"

#include "app/widgets/MessageBoxes.h"
#include "app/update/UpdateTransfer.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <cmath>

namespace ui {

namespace {
constexpr const char *kNoNetwork = "Can not updating, please check your network connection!";
constexpr const char *kDownloadError = "Downloading error! Please try again later.";
constexpr const char *kFinished = "Downloading finished, the software will restart to complete update.";
constexpr const char *kCancelQuestion = "In updating process, are you sure to exit?";
// Gives the bar hundredths of a percent to move in, while its text shows whole percents.
constexpr int kGaugeSteps = 10000;
} // namespace

UpdateWindow::UpdateWindow(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Updata_form"));
    setWindowTitle(QStringLiteral("Update"));
    setFixedSize(kWidth, kHeight);
    look::keepKeyboardOrder(this);
    setModal(true);

    updatingLabel = new QLabel(QStringLiteral("Updating ..."), this);
    updatingLabel->setObjectName(QStringLiteral("updatingLabel"));
    updatingLabel->setGeometry(20, 18, 300, 20);
    counterLabel = new QLabel(QStringLiteral("[1/1]"), this);
    counterLabel->setObjectName(QStringLiteral("counterLabel"));
    counterLabel->setGeometry(kWidth - 120, 18, 100, 20);
    counterLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    gauge = new QProgressBar(this);
    gauge->setObjectName(QStringLiteral("gauge"));
    gauge->setGeometry(20, 48, kWidth - 40, 24);
    gauge->setRange(0, kGaugeSteps);
    gauge->setValue(0);
    gauge->setFormat(QStringLiteral("0 %"));
    gauge->setAlignment(Qt::AlignCenter);
    cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    cancelButton->setGeometry(kWidth - 110, 96, 90, 28);
    connect(cancelButton, &QPushButton::clicked, this, &UpdateWindow::reject);
    downloadNowButton = new QPushButton(QStringLiteral("Download Now"), this);
    downloadNowButton->setObjectName(QStringLiteral("downloadNowButton"));
    downloadNowButton->setGeometry(kWidth - 220, 96, 100, 28);
    downloadNowButton->hide();
    // finished() is emitted for accepted and rejected alike, so the button that run() disables
    // comes back whichever way the dialog ends.
    connect(this, &QDialog::finished, downloadNowButton, [this] { downloadNowButton->setEnabled(true); });
}

// Deleted here rather than as a child object, because the transfer holds a plain pointer to
// m_file, and members are destroyed before the QObject base deletes its children.
UpdateWindow::~UpdateWindow() { delete m_transfer; }

void UpdateWindow::run(QNetworkAccessManager *network, const QList<update::Download> &downloads,
                       const QString &stagingFolder, int timeoutMs, Verified verified)
{
    m_network = network;
    m_downloads = downloads;
    m_staged.clear();
    // The closing slash lets fetch() append a relative path directly.
    m_staging = QDir::cleanPath(stagingFolder) + QLatin1Char('/');
    m_timeoutMs = timeoutMs;
    m_verified = std::move(verified);
    m_cancelled = false;
    m_running = true;
    m_received = 0;
    downloadNowButton->setEnabled(false);
    counterLabel->setText(QStringLiteral("[1/%1]").arg(m_downloads.size()));
    setGauge(0, 1);
    centreOnScreen(this, parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen());
    show();
    QTimer::singleShot(kStartDelayMs, this, [this] {
        // The dialog may have been cancelled during the delay; closing it does not stop the timer.
        if (m_cancelled)
            return;
        // A file without a digest cannot be checked: nothing is fetched.
        for (const update::Download &d : std::as_const(m_downloads))
            if (d.sha256Hex.isEmpty())
                return stop(kDownloadError);
        QDir(m_staging).removeRecursively();
        if (!QDir().mkpath(m_staging))
            return stop(kDownloadError);
        fetch(0);
    });
}

// Starts the download at `index`, which must lie inside m_downloads. The relative path may contain
// folders, so the target's own folder is created first.
void UpdateWindow::fetch(int index)
{
    const update::Download &d = m_downloads.at(index);
    const QString target = m_staging + d.relativePath();
    QDir().mkpath(QFileInfo(target).absolutePath());
    m_file = std::make_unique<QFile>(target);
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        return stop(kDownloadError);
    m_received = 0;
    m_transfer =
        new update::Transfer(m_network, d.url, update::kMaxDownloadBytes, m_timeoutMs, m_file.get(), this);
    // The counter moves on only when the server has announced a length, so until then it still
    // shows the previous file.
    connect(m_transfer, &update::Transfer::lengthKnown, this, [this, index](qint64 length) {
        counterLabel->setText(QStringLiteral("[%1/%2]").arg(index + 1).arg(m_downloads.size()));
        setGauge(0, length);
    });
    connect(m_transfer, &update::Transfer::progress, this, &UpdateWindow::setGauge);
    connect(m_transfer, &update::Transfer::done, this,
            [this, index](update::Transfer::Outcome outcome) { onDone(index, int(outcome)); });
}

void UpdateWindow::onDone(int index, int outcome)
{
    using Outcome = update::Transfer::Outcome;
    // This runs inside the transfer's own done() signal, so the object is released later and not
    // while its code is still on the stack.
    m_transfer->deleteLater();
    m_transfer = nullptr;
    const QString path = m_file->fileName();
    // Closing flushes QFile's buffer, so the digest below covers the whole file.
    m_file->close();
    m_file.reset();
    switch (Outcome(outcome)) {
    case Outcome::Cancelled:
        return;
    case Outcome::NoConnection:
    case Outcome::NoLength:
        QFile::remove(path);
        return stop(kNoNetwork);
    case Outcome::Broken:
    case Outcome::WriteFailed:
        QFile::remove(path);
        return stop(kDownloadError);
    case Outcome::Complete:
        break;
    }
    const update::Download &d = m_downloads.at(index);
    // The comparison is exact, so both digests must use the same letter case.
    if (upgrade::fileSha256Hex(path) != d.sha256Hex) {
        QFile::remove(path);
        return stop(kDownloadError);
    }
    m_staged.append({d.relativePath(), d.sha256Hex});
    if (index + 1 < m_downloads.size())
        return fetch(index + 1);

    gauge->setFormat(QStringLiteral("100 %"));
    m_running = false;
    tipsBox(this, QString::fromLatin1(kFinished));
    if (m_verified)
        m_verified(m_staged);
    done(QDialog::Accepted);
}

// Common end for failures and cancelling; a null message closes without a box.
void UpdateWindow::stop(const char *message)
{
    m_running = false;
    if (m_transfer) {
        // cancel() emits done() at once. Without the disconnect, onDone() would clear m_transfer
        // while this block still uses it.
        m_transfer->disconnect(this);
        m_transfer->cancel();
        m_transfer->deleteLater();
        m_transfer = nullptr;
    }
    // Released after the transfer has stopped, since the transfer writes through this file.
    m_file.reset();
    if (message)
        tipsBox(this, QString::fromLatin1(message));
    done(QDialog::Rejected);
}

void UpdateWindow::setGauge(qint64 received, qint64 length)
{
    m_received = received;
    // A length of 0 shows 0 instead of dividing by zero. 333 of 1000 bytes gives step 3330 and the
    // text "33 %".
    const double fraction = length > 0 ? double(received) / double(length) : 0.0;
    gauge->setValue(int(std::nearbyint(fraction * kGaugeSteps)));
    gauge->setFormat(QStringLiteral("%1 %").arg(qint64(std::nearbyint(fraction * 100))));
}

void UpdateWindow::reject()
{
    // fetch() sets m_received back to 0, so the question comes only when part of the current file
    // has arrived; otherwise Cancel closes at once.
    if (m_running && m_received > 0
        && tipsBox(this, QString::fromLatin1(kCancelQuestion), QString::fromLatin1(kTipsCaption),
                   QMessageBox::Ok | QMessageBox::Cancel)
               == QMessageBox::Cancel)
        return;
    // Tells a start timer that is still pending to do nothing.
    m_cancelled = true;
    stop(nullptr);
}

} // namespace ui
