/*
 * Serves canned HTTP answers to clients that use it as their HTTP proxy on localhost, and answers
 * name lookups from a table it shares with the resolver it hands out. Each accepted socket gets a
 * Connection record. onReadyRead buffers bytes until the header block ends, rebuilds the URL with
 * the Host header's name, records it, and then either answers at once or, for held routes, waits
 * for release(). answer() writes the status line and headers, then sends per the response's mode:
 * the whole body, nothing more, a byte at a time, or a capped endless stream. The name data sits
 * behind a mutex in a shared Names block, so the resolver may run on other threads.
 */
#include "IconServer.hpp"

#include <QMutex>
#include <QMutexLocker>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace hollowmere::test {

namespace {

// Endless mode tops the socket's write buffer up to this size, one chunk at a time.
constexpr qint64 chunkBytes = 64 * 1024;
// An endless body stops growing here, so a client that never stops reading hangs rather than
// filling the memory.
constexpr qint64 endlessCap = 64 * 1024 * 1024;

// Statuses without a phrase here get a generic word; the number before it still carries the
// status.
QByteArray reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    default: return "Status";
    }
}

// Matches the name case-insensitively at the start of a line, and the first match wins. Splitting
// on '\n' leaves a trailing '\r', which trimmed() removes, so "host: icons.test\r" gives
// "icons.test". An absent header gives an empty array.
QByteArray headerValue(const QByteArray& head, const QByteArray& name) {
    for (const QByteArray& line : head.split('\n'))
        if (line.toLower().startsWith(name.toLower() + ':'))
            return line.mid(name.size() + 1).trimmed();
    return {};
}

} // namespace

// The lookup table and counters live apart from the server so a resolver closure can hold them by
// shared_ptr. The mutex covers both maps because lookups may come from any thread.
struct IconServer::Names {
    mutable QMutex mutex;
    QMap<QString, QList<FaviconHost::Addresses>> answers;
    QMap<QString, int> lookups;
};

IconServer::IconServer() : names_(std::make_shared<Names>()) {
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            connections_.insert(socket, {});
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
            // A connection counts as abandoned only if its request was parsed (url set) and its
            // complete response was not sent.
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                const Connection connection = connections_.take(socket);
                if (!connection.url.isEmpty() && !connection.complete)
                    ++abandoned_;
                socket->deleteLater();
            });
        }
    });
    // Port 0 lets the system pick a free port, which proxy() reads back.
    server_.listen(QHostAddress::LocalHost, 0);
}

// This object's signals are cut first, so the disconnected handler cannot touch connections_ or
// abandoned_ while the server is being destroyed.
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

// A second route for the same URL replaces the first. Keys are compared with the rewritten URL, so
// they must name the Host header's host.
void IconServer::route(const QString& url, Response response) { routes_[url] = response; }

void IconServer::resolveAs(const QString& host, QList<FaviconHost::Addresses> answers) {
    QMutexLocker lock(&names_->mutex);
    names_->answers[host] = std::move(answers);
}

int IconServer::lookups(const QString& host) const {
    QMutexLocker lock(&names_->mutex);
    return names_->lookups.value(host);
}

FaviconHost::Resolver IconServer::resolver() const {
    return [names = names_](const QString& host, QObject* context,
                            std::function<void(FaviconHost::Addresses)> done) {
        FaviconHost::Addresses addresses{QHostAddress(QStringLiteral("203.0.113.1"))};
        {
            QMutexLocker lock(&names->mutex);
            // turn is the count before this lookup. With answers {A, B}, lookups 0, 1 and 2 get A,
            // B and B. With no entry or an empty list, the default address stands.
            const int turn = names->lookups[host]++;
            if (const auto it = names->answers.constFind(host);
                it != names->answers.constEnd() && !it->isEmpty())
                addresses = it->value(std::min<qsizetype>(turn, it->size() - 1));
        }
        // Answered later, as a real lookup is.
        QMetaObject::invokeMethod(
            context, [done = std::move(done), addresses] { done(addresses); },
            Qt::QueuedConnection);
    };
}

void IconServer::onReadyRead(QTcpSocket* socket) {
    Connection& connection = connections_[socket];
    connection.received += socket->readAll();
    if (!connection.url.isEmpty())
        return;
    // Nothing is parsed until the blank line ending the header block has arrived. Bytes arriving
    // after the url is set are kept but never read.
    const qsizetype end = connection.received.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    const QByteArray head = connection.received.left(end);
    // "GET http://203.0.113.1/path HTTP/1.1": a proxy is sent the whole URL; the name the
    // client means is in the Host header.
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    QString url = QString::fromLatin1(requestLine.value(1));
    const qsizetype authority = url.indexOf(QLatin1String("://")) + 3;
    const qsizetype path = url.indexOf(QLatin1Char('/'), authority);
    // This is the URL's own host, taken before the rewrite.
    targets_.append(QUrl(url).host());
    const QByteArray host = headerValue(head, "Host");
    if (authority > 2 && path > 0 && !host.isEmpty())
        url.replace(authority, path - authority, QString::fromLatin1(host));
    connection.url = url;
    requests_.append(connection.url);
    headers_.append(head);
    // An unrouted URL gets a complete 404 with a short body.
    const Response response = routes_.value(connection.url, Response{404, "not here"});
    if (response.mode != Mode::hold)
        answer(socket, response);
}

// Answers every connection still waiting on the URL. It forces complete mode, so each gets a
// length and a close. Connections already answered are skipped.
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
    // A declared length wins even when it differs from the body. Modes other than complete send no
    // length, so the client can only read until the connection ends.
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
        // The timer is parented to the socket, so it and its writes end when the socket is
        // deleted.
        auto* timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [socket] { socket->write("x"); });
        timer->start(20);
        break;
    }
    case Mode::endless: {
        const auto more = [this, socket] {
            // bytesWritten can arrive after the disconnected handler removed the entry. Without
            // this check, operator[] would insert a fresh entry.
            if (!connections_.contains(socket))
                return;
            Connection& c = connections_[socket];
            // Refills only while less than one chunk is queued. From an empty buffer, one 64 KiB
            // write reaches the limit. Each bytesWritten repeats this until sent reaches the 64
            // MiB cap.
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
