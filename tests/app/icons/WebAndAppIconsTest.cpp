/*
 * Checks that WebAndAppIcons gives rows a site's icon once Favicons has fetched it through the
 * IconServer proxy and resolver. It also checks an application's name and icon read from a desktop
 * entry in a temporary directory. Clearing the favicons takes the site icon away again.
 */
#include "app/icons/WebAndAppIcons.hpp"

#include "IconServer.hpp"
#include "app/base/Preferences.hpp"
#include "app/icons/AppLookups.hpp"
#include "app/icons/Favicons.hpp"
#include "app/platform/xdg/XdgInstalledApps.hpp"
#include "support/TestSupport.hpp"
#include "tests/app/panel/PanelTestSupport.hpp"

#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace hollowmere {
namespace {

namespace fs = std::filesystem;

// Samples the centre of a 32-pixel rendering, which is enough to tell the solid red and blue
// pictures apart.
QColor middle(const QIcon& icon) {
    return icon.pixmap(32, 32).toImage().pixelColor(16, 16);
}

TEST(WebAndAppIconsTest, RowsGetTheSiteIconOnceItArrivesAndTheApplicationFromItsEntry) {
    test::TempDir dir;
    const fs::path picture = dir / "editor.png";
    {
        QImage blue(32, 32, QImage::Format_ARGB32);
        blue.fill(Qt::blue);
        ASSERT_TRUE(blue.save(QString::fromStdString(picture.string()), "PNG"));
    }
    test::writeFile(dir / "applications/org.example.Editor.desktop",
                    "[Desktop Entry]\nType=Application\nName=Editor\nIcon=" + picture.string() +
                        "\n");
    AppLookups apps(std::make_shared<XdgInstalledApps>(
        std::vector<std::filesystem::path>{dir / "applications"}));
    Preferences prefs(QString::fromStdString((dir / "prefs.conf").string()));
    Favicons favicons(dir / "data", prefs);
    test::IconServer server;
    favicons.setProxy(server.proxy());
    favicons.setResolver(server.resolver());
    // The page links red.png, which the server also serves, so the fetch goes from the page to the
    // icon.
    server.route("http://icons.test/", {200, "<link rel=icon href=/red.png>"});
    server.route("http://icons.test/red.png", {200, test::encodedPicture({16, 16}, Qt::red)});
    WebAndAppIcons icons(&favicons, apps);
    QSignalSpy changed(&icons, &EntryIcons::changed);

    EXPECT_TRUE(icons.websiteIcon("http://icons.test/page").isNull()) << "asked, not waited for";
    // The wait uses another path of the same host, so passing shows the icon is kept per site, not
    // per page.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !icons.websiteIcon("http://icons.test/x").isNull(); },
                                20'000));
    EXPECT_GE(changed.count(), 1) << "rows are drawn again";
    EXPECT_EQ(middle(icons.websiteIcon("http://icons.test/")), QColor(Qt::red));
    // A string that is not a URL gets no icon.
    EXPECT_TRUE(icons.websiteIcon("no link here").isNull());

    ASSERT_TRUE(QTest::qWaitFor([&] { return apps.isReady(); }, 20'000));
    EXPECT_EQ(icons.appName("org.example.Editor"), QString("Editor"));
    EXPECT_EQ(middle(icons.appIcon("org.example.Editor")), QColor(Qt::blue));
    EXPECT_EQ(icons.appName("org.example.Missing"), std::nullopt);
    EXPECT_TRUE(icons.appIcon("org.example.Missing").isNull());

    // Cleared with the history: the rows lose the icon.
    favicons.clearAll();
    // Waits for Favicons to finish clearing before the icon is asked for again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !favicons.isBusy(); }, 20'000));
    EXPECT_TRUE(icons.websiteIcon("http://icons.test/").isNull());
}

} // namespace
} // namespace hollowmere
