#pragma once
// A small HTTP server on 127.0.0.1 for the update tests: each path answers
// with a canned body, an announced length (by default the body's size), and
// optionally stops part way or never answers at all. Every connection is
// closed after one answer. Runs on the test's thread.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

#include <utility>

class FakeUpdateServer : public QObject {
public:
    struct Route {
        // Brace lists give the fields in order; the rest keep their defaults.
        Route(QByteArray body_ = {}, qint64 announced_ = -1, qint64 sendOnly_ = -1, bool never_ = false)
            : body(std::move(body_)), announced(announced_), sendOnly(sendOnly_), never(never_)
        {
        }
        QByteArray body;
        qint64 announced = -1; // -1: the body's size; -2: no Content-Length header
        qint64 sendOnly = -1;  // send only this many bytes of the body, then close
        bool never = false;    // read the request and never answer
        bool hold = false;     // keep the connection open after what was sent
        QByteArray location;   // answer "302 Found" with this Location instead
    };

    explicit FakeUpdateServer(const QHostAddress &address = QHostAddress::LocalHost)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                m_sockets.append(socket);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onRead(socket); });
            }
        });
        m_server.listen(address);
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    quint16 port() const { return m_server.serverPort(); }
    void set(const QByteArray &path, const Route &route) { m_routes.insert(path, route); }
    // Paths asked for, in order.
    QList<QByteArray> requested;

private:
    void onRead(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> first = buffer.left(buffer.indexOf("\r\n")).split(' ');
        buffer.clear();
        const QByteArray path = first.size() > 1 ? first.at(1) : QByteArray();
        requested.append(path);
        const auto route = m_routes.constFind(path);
        if (route == m_routes.cend()) {
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        if (route->never)
            return;
        if (!route->location.isEmpty()) {
            socket->write("HTTP/1.1 302 Found\r\nLocation: " + route->location
                          + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        QByteArray head =
            "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: application/octet-stream\r\n";
        if (route->announced != -2)
            head += "Content-Length: "
                    + QByteArray::number(route->announced >= 0 ? route->announced : route->body.size())
                    + "\r\n";
        socket->write(head + "\r\n");
        socket->write(route->sendOnly >= 0 ? route->body.left(route->sendOnly) : route->body);
        if (!route->hold)
            socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QByteArray, Route> m_routes;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<QTcpSocket *> m_sockets;
};
