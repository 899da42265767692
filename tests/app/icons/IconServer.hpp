#pragma once

#include "app/icons/FaviconHost.hpp"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QNetworkProxy>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpServer>

#include <memory>
#include <optional>

class QTcpSocket;

namespace hollowmere::test {

// A small HTTP server on 127.0.0.1 that answers as a proxy would: clients reach it through
// proxy() and keep requesting the URLs they mean ("http://icons.test/"), which it records.
// Unknown URLs get 404. Runs on the thread that made it.
//
// It also plays the name server: resolver() gives every name the public documentation
// address 203.0.113.1 unless resolveAs() says otherwise. Nothing is ever sent to such an
// address: the requests name it in their URL and reach this server as the proxy, which
// records the URL with the Host header's name in it and the address in targets().
class IconServer : public QObject {
  public:
    enum class Mode {
        complete, // the whole response, then the connection closes
        stall,    // the headers, then nothing
        trickle,  // the headers, then one byte every 20 ms, forever
        endless,  // the headers, then body bytes as fast as they are taken, forever
        hold,     // nothing until release()
    };

    struct Response {
        int status = 200;
        QByteArray body;
        Mode mode = Mode::complete;
        QList<QByteArray> headers = {};           // extra header lines
        std::optional<qint64> declaredLength = {}; // Content-Length instead of the body's
    };

    IconServer();
    ~IconServer() override;

    QNetworkProxy proxy() const;
    void route(const QString& url, Response response);
    // The answers to successive lookups of `host`; the last one repeats. Any thread.
    void resolveAs(const QString& host, QList<FaviconHost::Addresses> answers);
    FaviconHost::Resolver resolver() const;
    // How many times `host` was looked up.
    int lookups(const QString& host) const;
    // Sends the held response of `url` to every connection waiting for it.
    void release(const QString& url);

    // Requested URLs, in the order they arrived, and the header block of each.
    QStringList requests() const { return requests_; }
    QList<QByteArray> requestHeaders() const { return headers_; }
    // The host each request's URL named, in the same order: the address connected to.
    QStringList targets() const { return targets_; }
    // How many connections the client closed before its response was complete.
    int abandoned() const { return abandoned_; }

  private:
    struct Connection {
        QByteArray received;
        QString url;
        bool answered = false;
        bool complete = false;
        qint64 sent = 0;
    };

    void onReadyRead(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Response& response);

    QTcpServer server_;
    QMap<QString, Response> routes_;
    QMap<QTcpSocket*, Connection> connections_;
    struct Names;
    std::shared_ptr<Names> names_;
    QStringList requests_;
    QStringList targets_;
    QList<QByteArray> headers_;
    int abandoned_ = 0;
};

} // namespace hollowmere::test
