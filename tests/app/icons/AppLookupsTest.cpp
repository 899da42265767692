/*
 * Checks AppLookups over a real XdgInstalledApps that reads desktop entries from a temporary data
 * directory. The fixture points the XDG variables and the Qt icon theme at that directory and
 * restores them afterwards. The index is built in the background, so each test waits for isReady
 * before asking. Names and icons are found by desktop file id, by a subfolder id joined with a
 * dash, or by StartupWMClass, while hidden and unknown entries answer nothing. A miss starts a
 * re-read of the entries, and an entry once found stays known.
 */
#include "app/icons/AppLookups.hpp"
#include "app/platform/xdg/XdgInstalledApps.hpp"

#include "support/TestSupport.hpp"

#include <QIcon>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace hollowmere {
namespace {

namespace fs = std::filesystem;

// Writes a solid 48 by 48 PNG and creates its folder first. On failure, ASSERT_TRUE returns only
// from this helper, not from the test.
void writeImage(const fs::path& file, QColor color) {
    fs::create_directories(file.parent_path());
    QImage image(48, 48, QImage::Format_ARGB32);
    image.fill(color);
    ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "PNG"));
}

// Samples the centre pixel of the icon drawn at 48 by 48, which is enough because each picture is
// one solid colour.
QColor middle(const QIcon& icon) {
    return icon.pixmap(48, 48).toImage().pixelColor(24, 24);
}

// Desktop entries in a temporary XDG_DATA_DIRS and a "hicolor" icon theme beside them.
class AppLookupsTest : public ::testing::Test {
  protected:
    // Saves the environment and theme settings before overriding them so that the destructor can
    // put them back for later tests.
    AppLookupsTest()
        : savedDataDirs(qgetenv("XDG_DATA_DIRS")), savedDataHome(qgetenv("XDG_DATA_HOME")),
          savedSearchPaths(QIcon::themeSearchPaths()), savedTheme(QIcon::themeName()) {
        qputenv("XDG_DATA_DIRS", QByteArray::fromStdString(data.path().string()));
        // XDG_DATA_HOME points at a folder that is never created, so the user's own entries cannot
        // enter the results.
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString((home / "nothing").string()));
        QIcon::setThemeSearchPaths({QString::fromStdString((data / "icons").string())});
        QIcon::setThemeName(QStringLiteral("hicolor"));

        // A minimal hicolor theme with one fixed 48 pixel directory, so the Editor icon name
        // resolves through the theme.
        test::writeFile(data / "icons/hicolor/index.theme",
                        "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n\n"
                        "[48x48/apps]\nSize=48\nType=Fixed\n");
        writeImage(data / "icons/hicolor/48x48/apps/org.example.Editor.png", Qt::red);
        // The Viewer entry names this file by absolute path instead of by a theme icon name.
        writeImage(data / "pictures/viewer.png", Qt::blue);
        test::writeFile(data / "applications/org.example.Editor.desktop",
                        "[Desktop Entry]\nType=Application\nName=Editor\n"
                        "Icon=org.example.Editor\n");
        test::writeFile(data / "applications/vendor/viewer.desktop",
                        "[Desktop Entry]\nType=Application\nName=Viewer\nStartupWMClass=ViewerWin\n"
                        "Icon=" +
                            (data / "pictures/viewer.png").string() + "\n");
        // The Browser icon name is not in the theme, so Browser gets a name but no icon.
        test::writeFile(data / "applications/browser.desktop",
                        "[Desktop Entry]\nType=Application\nName=Browser\nIcon=not-in-the-theme\n");
        // Hidden=true makes this entry count as absent even though its icon exists.
        test::writeFile(data / "applications/org.example.Gone.desktop",
                        "[Desktop Entry]\nType=Application\nName=Gone\nIcon=org.example.Editor\n"
                        "Hidden=true\n");
    }

    ~AppLookupsTest() override {
        qputenv("XDG_DATA_DIRS", savedDataDirs);
        qputenv("XDG_DATA_HOME", savedDataHome);
        QIcon::setThemeSearchPaths(savedSearchPaths);
        QIcon::setThemeName(savedTheme);
    }

    test::TempDir data, home;
    QByteArray savedDataDirs, savedDataHome;
    QStringList savedSearchPaths;
    QString savedTheme;
};

TEST_F(AppLookupsTest, AnswersFromTheInstalledEntries) {
    AppLookups lookups(std::make_shared<XdgInstalledApps>());
    ASSERT_TRUE(QTest::qWaitFor([&] { return lookups.isReady(); }, 10'000));

    struct Case {
        std::optional<std::string> appId;
        std::optional<QString> name;
        std::optional<QColor> icon;
    };
    // Covers an exact id, the vendor subfolder id with a dash, a StartupWMClass, "Browser" (which
    // differs from browser.desktop only in case), a hidden entry, an unknown id and no id at all.
    const std::vector<Case> cases = {
        {"org.example.Editor", "Editor", QColor(Qt::red)},
        {"vendor-viewer", "Viewer", QColor(Qt::blue)},
        {"ViewerWin", "Viewer", QColor(Qt::blue)},
        {"Browser", "Browser", std::nullopt},
        {"org.example.Gone", std::nullopt, std::nullopt},
        {"org.example.Missing", std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string label = c.appId.value_or("(none)");
        EXPECT_EQ(lookups.appName(c.appId), c.name) << label;
        const auto icon = lookups.appIcon(c.appId);
        ASSERT_EQ(icon.has_value(), c.icon.has_value()) << label;
        if (icon) {
            EXPECT_EQ(middle(*icon), *c.icon) << label;
        }
    }
}

TEST_F(AppLookupsTest, AnAbsentApplicationIsLookedUpAgain) {
    AppLookups lookups(std::make_shared<XdgInstalledApps>(), std::chrono::milliseconds(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return lookups.isReady(); }, 10'000));
    EXPECT_EQ(lookups.appName("org.example.Later"), std::nullopt);

    test::writeFile(data / "applications/org.example.Later.desktop",
                    "[Desktop Entry]\nType=Application\nName=Later\nIcon=org.example.Editor\n");
    // Each miss starts a re-read, so polling appName waits for the first re-read that sees the new
    // file.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return lookups.appName("org.example.Later").has_value(); }, 10'000));
    ASSERT_TRUE(lookups.appIcon("org.example.Later"));

    // Found once, kept for the run: misses re-read the entries, which no longer hold it.
    fs::remove(data / "applications/org.example.Later.desktop");
    QSignalSpy reread(&lookups, &AppLookups::indexChanged);
    // Two indexChanged signals after the removal prove that the entries were re-read without the
    // file, yet Later still answers from what was found before.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !lookups.appName("org.example.Other") && reread.count() >= 2; }, 10'000));
    EXPECT_EQ(lookups.appName("org.example.Later"), QStringLiteral("Later"));
    EXPECT_TRUE(lookups.appIcon("org.example.Later"));
}

} // namespace
} // namespace hollowmere
