#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

#include <functional>

class QObject;

namespace hollowmere {

// Which addresses an icon request may connect to. A copied link to a public name must not
// lead the machine to a service on itself or its own network, whatever the name's DNS says;
// a link the user copied that names such a host itself (an address, "localhost", a bare name
// or a local domain) is fetched from that host.
class FaviconHost {
  public:
    using Addresses = QList<QHostAddress>;
    // Looks up the addresses of `host` and answers through `done` on the thread of `context`
    // (an empty list when it cannot be found); nothing is answered once `context` is gone.
    using Resolver = std::function<void(const QString& host, QObject* context,
                                        std::function<void(Addresses)> done)>;

    // The system's resolver, without blocking the calling thread.
    static Resolver systemResolver();

    // Whether `address` reaches the public internet: not loopback, link-local, private
    // (RFC 1918, shared CGNAT space, unique-local), unspecified, multicast or reserved. An IPv4
    // address embedded in an IPv6 one (mapped, compatible, NAT64, 6to4) is judged as itself.
    static bool isPublic(const QHostAddress& address);

    // Whether `host`, as written in the link, names the user's own machine or network.
    static bool isLocalName(const QString& host);

    // Of the addresses `host` resolved to, those a request may connect to, in their order.
    static Addresses usable(const QString& host, const Addresses& resolved);
};

} // namespace hollowmere
