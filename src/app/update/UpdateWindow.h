#pragma once
// The update window: fetches the files an update offers, one after another,
// into the staging folder, with "Updating ...", a counter "[i/n]", a gauge
// with the percentage of the current file and Cancel. A file is kept only
// when its length is the one announced and its SHA-256 digest is the one the
// update file gave; otherwise it is deleted and the window reports
// "Downloading error! Please try again later." and ends. Asynchronous: the
// window stays responsive and a server that stops answering times out.
// Application-modal, main thread.
#include "app/update/UpdateFile.h"
#include "upgrade/StagedUpdate.h"

#include <QDialog>
#include <QFile>
#include <QPointer>

#include <functional>
#include <memory>

class QLabel;
class QNetworkAccessManager;
class QProgressBar;
class QPushButton;

namespace ui {

namespace update {
class Transfer;
}

class UpdateWindow : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 436;
    static constexpr int kHeight = 145;
    // Pause between showing the window and the first request.
    static constexpr int kStartDelayMs = 500;

    explicit UpdateWindow(QWidget *parent = nullptr);
    ~UpdateWindow() override;

    // Shows the window and, a moment later, fetches `downloads` into
    // `stagingFolder` (emptied first). When every file arrived and matched,
    // "Downloading finished, ..." is shown and `verified` receives the staged
    // files; the window closes whenever the work stops.
    using Verified = std::function<void(const QList<upgrade::StagedFile> &files)>;
    void run(QNetworkAccessManager *network, const QList<update::Download> &downloads,
             const QString &stagingFolder, int timeoutMs, Verified verified);

    QLabel *updatingLabel = nullptr; // "Updating ..."
    QLabel *counterLabel = nullptr;  // "[i/n]"
    QProgressBar *gauge = nullptr;   // "n %"
    QPushButton *cancelButton = nullptr;
    QPushButton *downloadNowButton = nullptr; // hidden; enabled again on closing

public slots:
    // Cancel, Escape and the title bar's close button.
    void reject() override;

private:
    void fetch(int index);
    void onDone(int index, int outcome);
    void stop(const char *message);
    void setGauge(qint64 received, qint64 length);

    QNetworkAccessManager *m_network = nullptr;
    QList<update::Download> m_downloads;
    QList<upgrade::StagedFile> m_staged;
    QString m_staging;
    int m_timeoutMs = 30000;
    Verified m_verified;
    std::unique_ptr<QFile> m_file;
    QPointer<update::Transfer> m_transfer;
    qint64 m_received = 0;
    bool m_cancelled = false;
    bool m_running = false;
};

} // namespace ui
