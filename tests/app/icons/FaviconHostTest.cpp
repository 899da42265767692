/*
 * Checks FaviconHost's address rules with tables of cases. isPublic rejects loopback, unspecified,
 * private, shared, link-local, multicast, reserved and broadcast addresses. It judges IPv4 carried
 * inside mapped, compatible, NAT64 and 6to4 IPv6 forms by the IPv4 address inside. usable filters
 * resolved addresses: a public-looking name keeps only public ones, while local names and literal
 * addresses keep all of them.
 */
#include "app/icons/FaviconHost.hpp"

#include <gtest/gtest.h>

namespace hollowmere {
namespace {

// Joins the addresses with spaces in order, so a mismatch prints readable lists and a difference
// in order also fails.
std::string text(const FaviconHost::Addresses& addresses) {
    QStringList texts;
    for (const QHostAddress& address : addresses)
        texts.append(address.toString());
    return texts.join(' ').toStdString();
}

TEST(FaviconHostTest, OnlyPublicAddressesArePublic) {
    const struct {
        const char* address;
        bool isPublic;
    } cases[] = {
        {"203.0.113.5", true},
        {"8.8.8.8", true},
        {"172.32.0.1", true},
        {"100.128.0.1", true},
        {"127.0.0.1", false},
        {"127.255.255.254", false},
        {"0.0.0.0", false},
        {"10.1.2.3", false},
        {"172.16.0.1", false},
        {"172.31.255.255", false},
        {"192.168.1.1", false},
        {"100.64.0.1", false},
        {"169.254.169.254", false},
        {"224.0.0.251", false},
        {"239.255.255.250", false},
        {"240.0.0.1", false},
        {"255.255.255.255", false},
        {"2001:db8::1", true},
        {"2606:4700::1111", true},
        {"::1", false},
        {"::", false},
        {"fe80::1", false},
        {"fc00::1", false},
        {"fd12:3456::1", false},
        {"ff02::1", false},
        {"fec0::1", false},
        {"::ffff:127.0.0.1", false},
        {"::ffff:192.168.0.1", false},
        {"::ffff:203.0.113.5", true},
        {"::127.0.0.1", false},
        {"64:ff9b::10.0.0.1", false},
        {"64:ff9b::203.0.113.5", true},
        {"2002:c0a8:101::1", false}, // 6to4 of 192.168.1.1
        {"2002:cb00:7105::1", true}, // 6to4 of 203.0.113.5
    };
    for (const auto& c : cases) {
        const QHostAddress address(QString::fromLatin1(c.address));
        // A string that failed to parse would test nothing, so a null address stops the test.
        ASSERT_FALSE(address.isNull()) << c.address;
        EXPECT_EQ(FaviconHost::isPublic(address), c.isPublic) << c.address;
    }
    EXPECT_FALSE(FaviconHost::isPublic(QHostAddress())) << "no address at all";
}

TEST(FaviconHostTest, APublicNameMayConnectOnlyToPublicAddresses) {
    const QHostAddress loopback("127.0.0.1"), mapped("::ffff:127.0.0.1"), lan("192.168.1.20"),
        ula("fd00::20"), publicV4("203.0.113.5"), publicV6("2001:db8::5");
    using A = FaviconHost::Addresses;
    // A public name drops non-public addresses but keeps the rest in order. A name that only
    // contains localhost as an inner label counts as public. Case and a trailing dot are ignored,
    // and dotless names and the local, lan and home.arpa suffixes count as local.
    const struct {
        const char* host;
        A resolved;
        A usable;
    } cases[] = {
        {"public.test", {loopback, publicV4, ula, publicV6}, {publicV4, publicV6}},
        {"public.test", {loopback}, {}},
        {"public.test", {mapped, lan}, {}},
        {"public.test", {}, {}},
        {"sub.localhost.example", {loopback}, {}},
        {"203.0.113.5", {publicV4}, {publicV4}},
        // Hosts that name the user's own machine or network keep their addresses.
        {"localhost", {loopback}, {loopback}},
        {"LOCALHOST.", {loopback}, {loopback}},
        {"app.localhost", {loopback}, {loopback}},
        {"nas", {lan}, {lan}},
        {"printer.local", {lan, ula}, {lan, ula}},
        {"router.lan", {lan}, {lan}},
        {"box.home.arpa", {lan}, {lan}},
        {"127.0.0.1", {loopback}, {loopback}},
        {"192.168.1.20", {lan}, {lan}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text(FaviconHost::usable(QString::fromLatin1(c.host), c.resolved)),
                  text(c.usable))
            << c.host << " resolved to " << text(c.resolved);
}

} // namespace
} // namespace hollowmere
