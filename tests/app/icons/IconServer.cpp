#include "IconServer.hpp"

#include <QTcpSocket>
#include <QTimer>

namespace hollowmere::test {

namespace {

constexpr qint64 chunkBytes = 64 * 1024;
// An endless body stops growing here, so a client that never stops reading hangs rather than
// filling the memory.
constexpr qint64 endlessCap = 64 * 1024 * 1024;

QByteArray reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    default: return "Status";
    }
}

} // namespace

IconServer::IconServer() {
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            connections_.insert(socket, {});
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                const Connection connection = connections_.take(socket);
                if (!connection.url.isEmpty() && !connection.complete)
                    ++abandoned_;
                socket->deleteLater();
            });
        }
    });
    server_.listen(QHostAddress::LocalHost, 0);
}

IconServer::~IconServer() {
    for (QTcpSocket* socket : connections_.keys()) {
        socket->disconnect(this);
        socket->abort();
    }
}

QNetworkProxy IconServer::proxy() const {
    return QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"),
                         server_.serverPort());
}

void IconServer::route(const QString& url, Response response) { routes_[url] = response; }

void IconServer::onReadyRead(QTcpSocket* socket) {
    Connection& connection = connections_[socket];
    connection.received += socket->readAll();
    if (!connection.url.isEmpty())
        return;
    const qsizetype end = connection.received.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    const QByteArray head = connection.received.left(end);
    // "GET http://icons.test/path HTTP/1.1": a proxy is sent the whole URL.
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    connection.url = QString::fromLatin1(requestLine.value(1));
    requests_.append(connection.url);
    headers_.append(head);
    const Response response = routes_.value(connection.url, Response{404, "not here"});
    if (response.mode != Mode::hold)
        answer(socket, response);
}

void IconServer::release(const QString& url) {
    for (auto it = connections_.begin(); it != connections_.end(); ++it)
        if (it->url == url && !it->answered) {
            Response response = routes_.value(url);
            response.mode = Mode::complete;
            answer(it.key(), response);
        }
}

void IconServer::answer(QTcpSocket* socket, const Response& response) {
    Connection& connection = connections_[socket];
    connection.answered = true;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                      reason(response.status) + "\r\nConnection: close\r\n";
    for (const QByteArray& line : response.headers)
        head += line + "\r\n";
    if (response.declaredLength)
        head += "Content-Length: " + QByteArray::number(*response.declaredLength) + "\r\n";
    else if (response.mode == Mode::complete)
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    socket->write(head + "\r\n");

    switch (response.mode) {
    case Mode::complete:
        socket->write(response.body);
        connection.complete = true;
        socket->disconnectFromHost();
        break;
    case Mode::stall:
    case Mode::hold:
        break;
    case Mode::trickle: {
        auto* timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [socket] { socket->write("x"); });
        timer->start(20);
        break;
    }
    case Mode::endless: {
        const auto more = [this, socket] {
            if (!connections_.contains(socket))
                return;
            Connection& c = connections_[socket];
            while (socket->bytesToWrite() < chunkBytes && c.sent < endlessCap) {
                socket->write(QByteArray(chunkBytes, 'a'));
                c.sent += chunkBytes;
            }
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, more);
        more();
        break;
    }
    }
}

} // namespace hollowmere::test
