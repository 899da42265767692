/*
 * Drives Favicons end to end against a local IconServer, which serves routed responses, records
 * each request with its headers and target address, and answers name lookups itself. Each Favicons
 * keeps its cache under a temporary data folder and follows the fetch setting in Preferences.
 * icon() only starts work and answers from memory or the folder, so tests ask once, wait until
 * isBusy turns false, then ask again. The cases cover link ranking, cached icons and day-long
 * failure markers, the setting, body and time limits, staying on one host and port, refusing
 * private addresses behind public names, the cap on candidates, and clearing.
 */
#include "app/icons/Favicons.hpp"

#include "IconServer.hpp"
#include "app/base/Preferences.hpp"
#include "support/TestSupport.hpp"
#include "tests/app/panel/PanelTestSupport.hpp"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace hollowmere {
namespace {

namespace fs = std::filesystem;
using test::IconServer;
using Mode = IconServer::Mode;

constexpr int waitMs = 20'000;
// A 2 MiB body, one minute without a byte and one minute in all. The limit cases change one field,
// so only that limit can end their request.
constexpr FaviconLimits patient{2 * 1024 * 1024, std::chrono::minutes(1), std::chrono::minutes(1)};

// Wraps link tags in a minimal HTML head for routed pages.
QByteArray page(const QByteArray& head) {
    return "<html><head>" + head + "</head></html>";
}

class FaviconsTest : public ::testing::Test {
  protected:
    FaviconsTest() : prefs(QString::fromStdString((dir / "settings.conf").string())) {}

    // Sets the server's proxy and resolver before any icon is asked for, so every request and
    // lookup goes through the IconServer.
    std::unique_ptr<Favicons> start(FaviconLimits limits = {}) {
        auto favicons = std::make_unique<Favicons>(dir / "data", prefs);
        favicons->setProxy(server.proxy());
        favicons->setResolver(server.resolver());
        favicons->setLimits(limits);
        return favicons;
    }

    // Asks once, waits for everything that started, then asks again.
    std::optional<QImage> settledIcon(Favicons& favicons, const std::string& link) {
        favicons.icon(link);
        // A function that returns a value cannot use ASSERT, so a timeout is only recorded and the
        // second ask still happens.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !favicons.isBusy(); }, waitMs));
        return favicons.icon(link);
    }

    // An empty name gives the cache folder itself. Icons are stored as host.png and failures as an
    // empty host.none.
    fs::path cache(const std::string& name = "") const {
        return dir / "data" / Favicons::folderName / name;
    }

    test::TempDir dir;
    Preferences prefs;
    IconServer server;
};

TEST_F(FaviconsTest, TriesTheLargestIconFirstAndKeepsTheOneThatDecodes) {
    // The page offers a 16 by 16 icon, a mask icon and an apple-touch icon, and sets a cookie that
    // must not come back on later requests.
    server.route("http://icons.test/", {200,
                                        page(R"(<link rel="icon" sizes="16x16" href="/16.png">
                          <link rel="mask-icon" href="/mask.svg">
                          <link rel="apple-touch-icon" href="/touch.png">)"),
                                        Mode::complete,
                                        {"Set-Cookie: visitor=42; Path=/"}});
    // The touch icon is tried first but does not decode, so the fetch falls back to the 16 pixel
    // PNG.
    server.route("http://icons.test/touch.png", {200, "not an image"});
    server.route("http://icons.test/16.png", {200, test::encodedPicture({16, 16}, Qt::red)});
    auto favicons = start();
    QSignalSpy loaded(favicons.get(), &Favicons::loaded);

    EXPECT_EQ(favicons->icon("http://icons.test/docs/page?q=1"), std::nullopt)
        << "the first call only starts the work";
    // The https scheme and upper-case host still name the same site as the first link. The site is
    // fetched only once, the requests below show http only, and loaded fires once.
    const auto icon = settledIcon(*favicons, "https://ICONS.test/other");
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->size(), QSize(64, 64));
    EXPECT_EQ(icon->pixelColor(32, 32), QColor(Qt::red));
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_EQ(server.requests(), (QStringList{"http://icons.test/", "http://icons.test/touch.png",
                                              "http://icons.test/16.png"}))
        << "apple-touch (180) before 16 x 16; the mask icon and /favicon.ico never";

    // No request sends a cookie or a referer, and each one names Hollowmere as its user agent.
    for (const QByteArray& headers : server.requestHeaders()) {
        EXPECT_FALSE(headers.toLower().contains("\r\ncookie:")) << headers.toStdString();
        EXPECT_FALSE(headers.toLower().contains("\r\nreferer:")) << headers.toStdString();
        EXPECT_TRUE(headers.contains("\r\nUser-Agent: Hollowmere/")) << headers.toStdString();
    }

    // The file holds the 64 by 64 result, and a success writes no failure marker.
    const QImage stored(QString::fromStdString(cache("icons.test.png").string()));
    EXPECT_EQ(stored.size(), QSize(64, 64));
    EXPECT_FALSE(fs::exists(cache("icons.test.none")));

    // A new run reads the icon from the folder and asks no one.
    favicons.reset();
    auto again = start();
    const auto cached = settledIcon(*again, "http://icons.test/");
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->pixelColor(0, 0), QColor(Qt::red));
    // Still three requests, so the second instance answered from icons.test.png alone.
    EXPECT_EQ(server.requests().size(), 3);
}

TEST_F(FaviconsTest, AFailedSiteWaitsADayAlsoAcrossRuns) {
    // The only link is unquoted and has &amp; in its query. Nothing decodes, so the site fails
    // after the link and /favicon.ico.
    server.route("http://icons.test/", {200, page("<link rel=icon href=/a.png?v=1&amp;w=2>")});
    const QStringList oneTry{"http://icons.test/", "http://icons.test/a.png?v=1&w=2",
                             "http://icons.test/favicon.ico"};
    auto favicons = start();
    EXPECT_EQ(settledIcon(*favicons, "http://icons.test/x"), std::nullopt);
    EXPECT_EQ(server.requests(), oneTry) << "an unquoted href, &amp; read as &";
    ASSERT_TRUE(fs::exists(cache("icons.test.none")));
    // The marker is empty: its modification time, not its content, records when the site failed.
    EXPECT_EQ(fs::file_size(cache("icons.test.none")), 0u);
    EXPECT_EQ(settledIcon(*favicons, "http://icons.test/x"), std::nullopt);
    EXPECT_EQ(server.requests().size(), 3) << "asked once per run";

    favicons.reset();
    favicons = start();
    EXPECT_EQ(settledIcon(*favicons, "http://icons.test/x"), std::nullopt);
    EXPECT_EQ(server.requests().size(), 3) << "a marker younger than a day holds";

    favicons.reset();
    // Backdating the marker by 25 hours makes it older than a day. The next instance retries the
    // site and gives the marker a fresh time.
    fs::last_write_time(cache("icons.test.none"),
                        fs::file_time_type::clock::now() - std::chrono::hours(25));
    favicons = start();
    EXPECT_EQ(settledIcon(*favicons, "http://icons.test/x"), std::nullopt);
    EXPECT_EQ(server.requests(), oneTry + oneTry) << "an older marker is tried again";
    EXPECT_LT(fs::file_time_type::clock::now() - fs::last_write_time(cache("icons.test.none")),
              std::chrono::hours(1));
}

TEST_F(FaviconsTest, TextsWithoutASiteStartNothing) {
    auto favicons = start();
    // The texts have a host with an underscore, a host of escaped bytes, an IPv6 literal, no link
    // at all, an ftp scheme, and a space in the path. None starts work or sends a request.
    for (const std::string text :
         {"http://under_score.test/", "http://b\xC3\xBC\x63her.test/", "https://[::1]/",
          "plain words", "ftp://icons.test/file", "http://icons.test/with space"}) {
        EXPECT_EQ(favicons->icon(text), std::nullopt) << text;
        EXPECT_FALSE(favicons->isBusy()) << text;
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(FaviconsTest, TheSettingOffShowsNothingAndAsksNoOne) {
    // An icon already on disk stays hidden while the setting is off.
    test::writeFile(cache("cached.test.png"),
                    test::encodedPicture({64, 64}, Qt::blue).toStdString());
    prefs.setFetchFavicons(false);
    auto favicons = start();
    QSignalSpy loaded(favicons.get(), &Favicons::loaded);
    for (const std::string text : {"http://cached.test/", "http://icons.test/"}) {
        EXPECT_EQ(favicons->icon(text), std::nullopt) << text;
        EXPECT_FALSE(favicons->isBusy()) << text;
    }

    // Turning the setting on emits loaded once. The cached file is then served without any
    // request.
    prefs.setFetchFavicons(true);
    EXPECT_EQ(loaded.count(), 1) << "rows redraw when the setting changes";
    const auto icon = settledIcon(*favicons, "http://cached.test/");
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->pixelColor(1, 1), QColor(Qt::blue));
    prefs.setFetchFavicons(false);
    EXPECT_EQ(favicons->icon("http://cached.test/"), std::nullopt)
        << "a known icon is hidden at once";
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(FaviconsTest, TurningTheSettingOffStopsAFetchUnderWay) {
    // Mode::hold keeps the page back until release, so the fetch is still under way when the
    // setting changes.
    server.route("http://icons.test/", {200, page(""), Mode::hold});
    auto favicons = start();
    favicons->icon("http://icons.test/");
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 1; }, waitMs));

    prefs.setFetchFavicons(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !favicons->isBusy(); }, waitMs));
    // Waiting for the server to count one abandoned request shows that the held request was
    // dropped, not just left unanswered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.abandoned() == 1; }, waitMs));
    server.release("http://icons.test/");
    EXPECT_EQ(server.requests().size(), 1) << "not even /favicon.ico";
    EXPECT_FALSE(fs::exists(cache("icons.test.none"))) << "a stopped fetch is no failure";

    prefs.setFetchFavicons(true);
    server.route("http://icons.test/", {200, page("")});
    settledIcon(*favicons, "http://icons.test/");
    // The second request overall is the page again, so the stopped fetch left no failure in memory
    // either.
    EXPECT_EQ(server.requests().value(1), "http://icons.test/") << "the site is asked again";
}

TEST_F(FaviconsTest, BodyAndTimeLimitsEndARequest) {
    const QByteArray link = "<link rel=icon href=/linked.png>";
    // padded builds a page of exactly size bytes with the link first, so only the body limit
    // decides whether the link is seen.
    const auto padded = [&](qsizetype size) { return link + QByteArray(size - link.size(), ' '); };
    struct Case {
        std::string name;
        IconServer::Response pageResponse;
        FaviconLimits limits;
        bool linkedIconAsked;
    };
    // Exactly 2 MiB is accepted and one byte more is not. An endless body, a declared length over
    // the limit, a stall past the one second idle limit and a trickle past the 1.5 second total
    // each end the page before its link is used.
    const std::vector<Case> cases = {
        {"body of exactly 2 MiB", {200, padded(2 * 1024 * 1024)}, patient, true},
        {"body one byte over", {200, padded(2 * 1024 * 1024 + 1)}, patient, false},
        {"endless body", {200, link, Mode::endless}, patient, false},
        {"declared too long", {200, link, Mode::stall, {}, 2 * 1024 * 1024 + 1}, patient, false},
        {"no byte for a while",
         {200, link, Mode::stall},
         {2 * 1024 * 1024, std::chrono::milliseconds(1000), std::chrono::minutes(1)},
         false},
        {"too long in all",
         {200, link, Mode::trickle},
         {2 * 1024 * 1024, std::chrono::minutes(1), std::chrono::milliseconds(1500)},
         false},
    };
    // Each case gets its own site and Favicons instance, so nothing from an earlier case carries
    // over.
    int number = 0;
    for (const Case& c : cases) {
        const QString site = QStringLiteral("limit%1.test").arg(++number);
        const QString root = "http://" + site + "/";
        server.route(root, c.pageResponse);
        auto favicons = start(c.limits);
        favicons->icon(root.toStdString());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !favicons->isBusy(); }, waitMs)) << c.name;
        const QStringList asked = server.requests().filter(site);
        EXPECT_EQ(asked.contains(root + "linked.png"), c.linkedIconAsked) << c.name;
        // However the page ends, /favicon.ico is still tried last.
        EXPECT_EQ(asked.last(), root + "favicon.ico") << c.name;
    }
}

TEST_F(FaviconsTest, RequestsStayWithTheLinksHostAndPort) {
    // Other names of the site, and other ports, may lead to the user's own services.
    server.route("http://icons.test/",
                 {200, page(R"(<link rel="icon" sizes="96x96" href="http://cdn.other.test/i.png">
                               <link rel="icon" sizes="80x80" href="http://www.icons.test/i.png">
                               <link rel="icon" sizes="72x72" href="http://icons.test:8080/i.png">
                               <link rel="icon" sizes="70x70" href="https://icons.test/i.png">
                               <link rel="icon" href="i.png">)")});
    // Four larger links come first, but only the relative i.png has the page's scheme, host and
    // port, so it is the only one fetched.
    server.route("http://icons.test/i.png", {200, test::encodedPicture({8, 8}, Qt::green)});
    // away.test redirects to a subdomain, port.test to another port, and plain.test to a file URL.
    // None of these targets is requested.
    server.route("http://away.test/",
                 {301, "", Mode::complete, {"Location: http://www.away.test/"}});
    server.route("http://www.away.test/", {200, page("<link rel=icon href=/i.png>")});
    server.route("http://port.test/",
                 {302, "", Mode::complete, {"Location: http://port.test:81/"}});
    server.route("http://plain.test/", {302, "", Mode::complete, {"Location: file:///etc/passwd"}});
    auto favicons = start();

    const auto icon = settledIcon(*favicons, "http://icons.test/");
    ASSERT_TRUE(icon) << server.requests().join(' ').toStdString();
    EXPECT_EQ(icon->pixelColor(5, 5), QColor(Qt::green));
    EXPECT_EQ(server.requests(), (QStringList{"http://icons.test/", "http://icons.test/i.png"}))
        << "icons of another host, a subdomain, another port or another scheme are not asked for";

    for (const char* link : {"http://away.test/", "http://port.test/", "http://plain.test/"})
        settledIcon(*favicons, link);
    EXPECT_EQ(server.requests().mid(2),
              (QStringList{"http://away.test/", "http://away.test/favicon.ico", "http://port.test/",
                           "http://port.test/favicon.ico", "http://plain.test/",
                           "http://plain.test/favicon.ico"}))
        << "a redirect away from the host and port is not followed";
}

TEST_F(FaviconsTest, APublicNameNeverLeadsToTheUsersOwnNetwork) {
    const QHostAddress publicAddress("203.0.113.5"), loopback("127.0.0.1");
    // public.test resolves to loopback, a public address and a unique local address, and only the
    // public one may be connected to.
    server.resolveAs("public.test", {{loopback, publicAddress, QHostAddress("fd00::5")}});
    server.route("http://public.test/", {302, "", Mode::complete, {"Location: /home"}});
    server.route("http://public.test/home", {200, page("<link rel=icon href=/i.png>")});
    server.route("http://public.test/i.png", {200, test::encodedPicture({8, 8}, Qt::green)});
    // A name that answers a public address first and its own machine afterwards.
    server.resolveAs("rebind.test", {{QHostAddress("203.0.113.7")}, {loopback}});
    server.route("http://rebind.test/",
                 {302, "", Mode::complete, {"Location: http://rebind.test/start"}});
    server.route("http://rebind.test/start", {200, page("<link rel=icon href=/i.png>")});
    auto favicons = start();

    ASSERT_TRUE(settledIcon(*favicons, "http://public.test/"));
    EXPECT_EQ(server.requests(), (QStringList{"http://public.test/", "http://public.test/home",
                                              "http://public.test/i.png"}));
    // targets records the address each connection went to. All three went to the public address,
    // while the Host header kept the name.
    EXPECT_EQ(server.targets().join(' ').toStdString(),
              QStringList(3, "203.0.113.5").join(' ').toStdString())
        << "only the public address";
    for (const QByteArray& headers : server.requestHeaders())
        EXPECT_TRUE(headers.contains("\r\nHost: public.test\r\n")) << headers.toStdString();

    EXPECT_FALSE(settledIcon(*favicons, "http://rebind.test/"));
    EXPECT_EQ(server.requests().mid(3),
              (QStringList{"http://rebind.test/", "http://rebind.test/start",
                           "http://rebind.test/i.png", "http://rebind.test/favicon.ico"}));
    EXPECT_EQ(server.targets().mid(3).join(' ').toStdString(),
              QStringList(4, "203.0.113.7").join(' ').toStdString())
        << "every request and redirect goes to the address that was vetted";
    // rebind.test is looked up once. The redirect and the later requests reuse that first public
    // answer instead of the loopback answer a second lookup would give.
    EXPECT_EQ(server.lookups("rebind.test"), 1);

    // Public-looking names whose every address is the user's own are not asked at all.
    server.resolveAs("loopback.test", {{loopback}});
    server.resolveAs("mapped.test", {{QHostAddress("::ffff:127.0.0.1")}});
    server.resolveAs("private.test", {{QHostAddress("192.168.1.1"), QHostAddress("fe80::1"),
                                       QHostAddress("100.64.0.1")}});
    // An empty answer is treated like the private ones: no request and a failure marker.
    server.resolveAs("unknown.test", {{}});
    for (const char* site : {"loopback.test", "mapped.test", "private.test", "unknown.test"}) {
        EXPECT_FALSE(settledIcon(*favicons, std::string("http://") + site + "/")) << site;
        EXPECT_EQ(server.lookups(site), 1) << site;
        EXPECT_TRUE(fs::exists(cache(std::string(site) + ".none"))) << site;
    }
    // Three requests from public.test and four from rebind.test; the four names without a public
    // address added none.
    EXPECT_EQ(server.requests().size(), 7) << server.requests().join(' ').toStdString();
}

TEST_F(FaviconsTest, ALinkToALocalHostIsFetchedFromThatHost) {
    // The user copied it: the host is theirs to ask, whatever it resolves to.
    server.resolveAs("localhost", {{QHostAddress("127.0.0.1")}});
    for (const QString site : {"localhost", "127.0.0.2"}) {
        server.route("http://" + site + "/", {200, page("<link rel=icon href=/i.png>")});
        server.route("http://" + site + "/i.png", {200, test::encodedPicture({8, 8}, Qt::blue)});
    }
    auto favicons = start();
    EXPECT_TRUE(settledIcon(*favicons, "http://localhost/"));
    EXPECT_TRUE(settledIcon(*favicons, "http://127.0.0.2/"));
    EXPECT_EQ(server.requests(), (QStringList{"http://localhost/", "http://localhost/i.png",
                                              "http://127.0.0.2/", "http://127.0.0.2/i.png"}));
    EXPECT_EQ(server.targets().join(' ').toStdString(), "127.0.0.1 127.0.0.1 127.0.0.2 127.0.0.2");
    EXPECT_EQ(server.lookups("127.0.0.2"), 0) << "an address is not looked up";
}

TEST_F(FaviconsTest, AtMostEightIconsAreTriedPerSite) {
    QByteArray links;
    // Twenty links, of which only 0.png to 6.png are tried before the fallback.
    for (int i = 0; i < 20; ++i)
        links += "<link rel=icon href=/" + QByteArray::number(i) + ".png>";
    server.route("http://many.test/", {200, page(links)});
    auto favicons = start();
    EXPECT_FALSE(settledIcon(*favicons, "http://many.test/"));
    const QStringList asked = server.requests();
    // The page plus eight icons: the first seven links and /favicon.ico.
    ASSERT_EQ(asked.size(), 1 + 8) << asked.join(' ').toStdString();
    EXPECT_EQ(asked.at(1), "http://many.test/0.png");
    EXPECT_EQ(asked.last(), "http://many.test/favicon.ico") << "the fallback is always tried";
}

TEST_F(FaviconsTest, ClearingDeletesTheFolderAndForgetsEverySite) {
    server.route("http://icons.test/", {200, page("<link rel=icon href=/i.png>")});
    server.route("http://icons.test/i.png", {200, test::encodedPicture({16, 16}, Qt::red)});
    // slow.test's page is held so that its fetch is still running when clearAll is called.
    server.route("http://slow.test/", {200, page("<link rel=icon href=/i.png>"), Mode::hold});
    server.route("http://slow.test/i.png", {200, test::encodedPicture({16, 16}, Qt::red)});
    auto favicons = start();
    ASSERT_TRUE(settledIcon(*favicons, "http://icons.test/"));
    favicons->icon("http://slow.test/");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return server.requests().contains("http://slow.test/"); }, waitMs));

    QSignalSpy loaded(favicons.get(), &Favicons::loaded);
    // clearAll emits loaded once so that views drop the icons they show.
    favicons->clearAll();
    EXPECT_EQ(loaded.count(), 1);
    // Releasing the page after clearing lets the old fetch finish, and its result must not
    // recreate the cache folder.
    server.release("http://slow.test/");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !favicons->isBusy(); }, waitMs));
    EXPECT_FALSE(fs::exists(cache()))
        << "a fetch under way when the history was cleared records nothing";

    EXPECT_EQ(favicons->icon("http://icons.test/"), std::nullopt) << "nothing kept in memory";
    const auto icon = settledIcon(*favicons, "http://icons.test/");
    EXPECT_TRUE(icon) << "the site is asked again";
    // Two page requests for icons.test, because clearing forgot both its icon in memory and its
    // cached file.
    EXPECT_EQ(server.requests().count("http://icons.test/"), 2);
}

} // namespace
} // namespace hollowmere
