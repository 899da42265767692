/*
 * Decides which resolved addresses an icon request may connect to. Two subnet tables mark the
 * non-public IPv4 and IPv6 ranges, and isPublic checks an address against them; for IPv6 it also
 * judges any IPv4 address carried inside (mapped, NAT64, 6to4) by the IPv4 rules. isLocalName
 * treats a host written as a non-public address, a bare name or a name under a local domain as the
 * user's own choice, and usable then keeps every resolved address for it; otherwise only public
 * ones are kept, in order. systemResolver wraps the asynchronous QHostInfo lookup.
 */
#include "app/icons/FaviconHost.hpp"

#include <QHostInfo>
#include <QObject>

#include <array>
#include <optional>
#include <utility>

namespace hollowmere {

namespace {

using Subnet = std::pair<QHostAddress, int>;

Subnet subnet(const char* text) {
    return QHostAddress::parseSubnet(QString::fromLatin1(text));
}

bool inAny(const QHostAddress& address, const QList<Subnet>& subnets) {
    for (const Subnet& s : subnets)
        if (address.isInSubnet(s))
            return true;
    return false;
}

// Built once, on the first call, and shared by every later call.
const QList<Subnet>& nonPublic4() {
    static const QList<Subnet> subnets = {
        subnet("0.0.0.0/8"),    subnet("10.0.0.0/8"),     subnet("100.64.0.0/10"),
        subnet("127.0.0.0/8"),  subnet("169.254.0.0/16"), subnet("172.16.0.0/12"),
        subnet("192.0.0.0/24"), subnet("192.168.0.0/16"), subnet("198.18.0.0/15"),
        subnet("224.0.0.0/4"),  subnet("240.0.0.0/4"),
    };
    return subnets;
}

const QList<Subnet>& nonPublic6() {
    static const QList<Subnet> subnets = {
        subnet("::/96"),     // unspecified, loopback and the old IPv4-compatible form
        subnet("100::/64"),  // discard
        subnet("fc00::/7"),  // unique-local
        subnet("fe80::/10"), // link-local
        subnet("fec0::/10"), // the former site-local
        subnet("ff00::/8"),  // multicast
    };
    return subnets;
}

// Reads four bytes starting at `at` as a big-endian IPv4 address: NAT64 keeps it in bytes 12 to
// 15, and 6to4 in bytes 2 to 5, right after the 2002 prefix.
quint32 embedded4(const Q_IPV6ADDR& bytes, int at) {
    return (quint32(bytes[at]) << 24) | (quint32(bytes[at + 1]) << 16) |
           (quint32(bytes[at + 2]) << 8) | quint32(bytes[at + 3]);
}

// The IPv4 address an IPv6 one carries and is routed to, if any.
std::optional<QHostAddress> carriedIPv4(const QHostAddress& address) {
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped); // ::ffff:a.b.c.d
    if (mapped)
        return QHostAddress(v4);
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    if (address.isInSubnet(subnet("64:ff9b::/96"))) // NAT64
        return QHostAddress(embedded4(bytes, 12));
    if (address.isInSubnet(subnet("2002::/16"))) // 6to4
        return QHostAddress(embedded4(bytes, 2));
    return std::nullopt;
}

} // namespace

FaviconHost::Resolver FaviconHost::systemResolver() {
    return [](const QString& host, QObject* context, std::function<void(Addresses)> done) {
        QHostInfo::lookupHost(host, context, [done = std::move(done)](const QHostInfo& info) {
            // Any lookup error becomes an empty list, so the caller sees no addresses rather than
            // an error.
            done(info.error() == QHostInfo::NoError ? info.addresses() : Addresses());
        });
    };
}

bool FaviconHost::isPublic(const QHostAddress& address) {
    switch (address.protocol()) {
    case QAbstractSocket::IPv4Protocol:
        return !inAny(address, nonPublic4()) && address != QHostAddress(QHostAddress::Broadcast);
    case QAbstractSocket::IPv6Protocol:
        if (inAny(address, nonPublic6()))
            return false;
        if (const auto v4 = carriedIPv4(address))
            return isPublic(*v4);
        return true;
    default:
        // Any other protocol, such as an address that was never set, is refused.
        return false;
    }
}

bool FaviconHost::isLocalName(const QString& host) {
    // Lowercased, with one trailing dot dropped, so that "LOCALHOST." compares as "localhost".
    QString name = host.toLower();
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    // A literal address is local exactly when it is not public.
    if (QHostAddress address; address.setAddress(name))
        return !isPublic(address);
    if (name.isEmpty() || !name.contains(QLatin1Char('.')))
        return true; // a bare name is found in the local search domains
    static const std::array<QLatin1String, 5> localDomains = {
        QLatin1String("localhost"), QLatin1String("local"), QLatin1String("lan"),
        QLatin1String("home.arpa"), QLatin1String("internal")};
    // Matches the domain itself or any name under it: "printer.lan" matches "lan", but "atlantic"
    // does not, because a dot must come before the domain.
    for (const QLatin1String domain : localDomains)
        if (name == domain || name.endsWith(QLatin1Char('.') + domain))
            return true;
    return false;
}

FaviconHost::Addresses FaviconHost::usable(const QString& host, const Addresses& resolved) {
    // For a name the user wrote as local, every resolved address is kept, private ones included.
    if (isLocalName(host))
        return resolved;
    Addresses usable;
    for (const QHostAddress& address : resolved)
        if (isPublic(address))
            usable.append(address);
    return usable;
}

} // namespace hollowmere
