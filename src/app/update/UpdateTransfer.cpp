/*
 * Runs one download as a chain of handlers driven by the reply's signals: the headers fix the
 * expected length, each block is checked against it and then goes to the sink or into memory, and
 * the end of the reply decides the outcome. Each reported ending goes through finish(), where only
 * the first one counts, so the handlers test m_done again after calls that may have ended the
 * transfer. The sink is borrowed and must outlive the transfer's work.
 */
#include "app/update/UpdateTransfer.h"

#include "app/update/UpdateFile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace ui::update {

Transfer::Transfer(QNetworkAccessManager *network, const QUrl &url, qint64 cap, int timeoutMs,
                   QIODevice *sink, QObject *parent)
    : QObject(parent), m_sink(sink), m_cap(cap)
{
    // m_reply stays null on this path. The outcome is posted to the event loop because nobody can
    // have connected to done() before the constructor returns.
    if (!isAllowedAddress(url)) {
        QTimer::singleShot(0, this, [this] { finish(Outcome::NoConnection); });
        return;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    // The body is counted as it arrives; no transparent decompression.
    request.setRawHeader("Accept-Encoding", "identity");
    m_reply = network->get(request);
    // Under this policy Qt holds a redirect until redirectAllowed() is emitted, so the target is
    // tested before it is contacted.
    connect(m_reply, &QNetworkReply::redirected, this, [this](const QUrl &target) {
        if (isAllowedAddress(target))
            emit m_reply->redirectAllowed();
        else
            finish(Outcome::NoConnection);
    });
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &Transfer::onMetaData);
    connect(m_reply, &QNetworkReply::readyRead, this, &Transfer::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &Transfer::onFinished);
}

Transfer::~Transfer()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

void Transfer::cancel() { finish(Outcome::Cancelled); }

void Transfer::onMetaData()
{
    if (m_done || m_announced >= 0)
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300 && status < 400)
        return; // a redirect: the next answer counts
    if (status != 200) {
        finish(Outcome::NoConnection);
        return;
    }
    bool ok = false;
    const qint64 length = m_reply->rawHeader("Content-Length").trimmed().toLongLong(&ok);
    if (!ok || length < 0 || length > m_cap) {
        finish(Outcome::NoLength);
        return;
    }
    m_announced = length;
    emit lengthKnown(length);
}

void Transfer::onReadyRead()
{
    if (m_done)
        return;
    if (m_announced < 0)
        onMetaData();
    if (m_done || m_announced < 0)
        return;
    const QByteArray block = m_reply->readAll();
    // Tested before writing: with 100 announced and 90 received, a block of 20 ends the transfer
    // and none of it reaches the sink.
    if (m_received + block.size() > m_announced) {
        finish(Outcome::Broken);
        return;
    }
    if (m_sink) {
        if (m_sink->write(block) != block.size()) {
            finish(Outcome::WriteFailed);
            return;
        }
    } else {
        m_body.append(block);
    }
    m_received += block.size();
    emit progress(m_received, m_announced);
}

void Transfer::onFinished()
{
    if (m_done)
        return;
    // Picks up bytes not read yet. An announced length of 0 passes through here with an empty
    // block and ends as Complete.
    if (m_reply->error() == QNetworkReply::NoError)
        onReadyRead();
    if (m_done)
        return;
    if (m_announced < 0) {
        finish(m_reply->error() == QNetworkReply::NoError ? Outcome::NoLength : Outcome::NoConnection);
        return;
    }
    finish(m_reply->error() == QNetworkReply::NoError && m_received == m_announced ? Outcome::Complete
                                                                                   : Outcome::Broken);
}

void Transfer::finish(Outcome outcome)
{
    if (m_done)
        return;
    // The flag and the disconnect come before abort(), which emits finished() itself and would
    // otherwise lead back into onFinished().
    m_done = true;
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    emit done(outcome);
}

} // namespace ui::update
