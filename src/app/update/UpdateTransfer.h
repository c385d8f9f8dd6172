#pragma once
// One HTTP GET of the update check: only to an allowed address (https, or
// http to this machine), redirects only to allowed addresses, a time-out
// while nothing arrives, the length the server announces required and
// capped, and the body never longer than announced. The body goes to a
// device (a file) or is kept in memory. Asynchronous, main thread.
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QUrl>

class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;

namespace ui::update {

class Transfer : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        Complete,     // exactly the announced length arrived
        NoConnection, // refused, unreachable, timed out or an HTTP error before the body
        NoLength,     // the server announced no length, or more than the cap
        Broken,       // the body stopped short, timed out or ran over
        WriteFailed,  // the device refused the data
        Cancelled,
    };

    // Starts at once. With `sink` null the body is kept (body()).
    Transfer(QNetworkAccessManager *network, const QUrl &url, qint64 cap, int timeoutMs, QIODevice *sink,
             QObject *parent = nullptr);
    ~Transfer() override;

    void cancel();
    QByteArray body() const { return m_body; }
    qint64 announced() const { return m_announced; }
    qint64 received() const { return m_received; }

signals:
    void lengthKnown(qint64 length);
    void progress(qint64 received, qint64 length);
    // Emitted once; the transfer may be deleted then (deleteLater).
    void done(ui::update::Transfer::Outcome outcome);

private:
    void onMetaData();
    void onReadyRead();
    void onFinished();
    void finish(Outcome outcome);

    QPointer<QNetworkReply> m_reply;
    QIODevice *m_sink = nullptr;
    qint64 m_cap = 0;
    qint64 m_announced = -1;
    qint64 m_received = 0;
    QByteArray m_body;
    bool m_done = false;
};

} // namespace ui::update
