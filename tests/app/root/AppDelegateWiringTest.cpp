// How the delegate connects paste-back, step paste and the global shortcut to the rest of the
// application.
#include "app/base/HistoryWorker.hpp"
#include "app/capture/ClipboardMonitor.hpp"
#include "app/capture/ClipboardWriter.hpp"
#include "app/capture/StepPasteController.hpp"
#include "app/hotkeys/HotkeyCenter.hpp"
#include "app/icons/Favicons.hpp"
#include "app/icons/IconServer.hpp"
#include "tests/app/support/LaunchedApp.hpp"
#include "tests/app/support/Pictures.hpp"

#include <QCoreApplication>
#include <QImage>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace hollowmere {
namespace {

// Each test makes and launches its own delegate; the log's errors tell of a wiring that failed.
class AppDelegateWiringTest : public ::testing::Test, public test::LaunchedApp {
  protected:
    AppDelegateWiringTest() : LaunchedApp({.logErrors = true}) {}
};

// The base is built with logErrors on, so logLines() collects the errors the delegate reports. The
// shortcut test expects that list to be empty, and the taken-shortcut test expects exactly one
// line.
TEST_F(AppDelegateWiringTest, OwnWritesPassAndForeignCopiesEndAStepPaste) {
    auto app = make();
    ASSERT_EQ(app->launch(), AppDelegate::Launch::running);
    std::vector<std::int64_t> ids;
    // This store sits on the data folder under the test's dir. Its count() afterwards shows
    // whether the monitor captured anything beyond the three entries inserted here.
    HistoryStore stored(dir / "data" / "Hollowmere");
    for (const char* text : {"one", "two", "three"}) {
        ids.push_back(
            stored
                .insertOrTouch(ClipPayload::fromText(text), std::nullopt, HistoryStore::nowMillis())
                .item.id);
    }
    StepPasteController& stepPaste = *app->stepPaste();
    // Digits 1 then 2 are collected. Releasing the modifiers with the three ids starts the paste,
    // which writes to the clipboard, and the queue is expected to stay armed afterwards.
    stepPaste.digit(1);
    stepPaste.digit(2);
    ASSERT_TRUE(stepPaste.modifiersReleased(ids));
    // The write is not made at once. Waiting up to 10 s for the clipboard to hold it keeps the
    // poll below from running before the write exists.
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard().written() != nullptr; }, 10'000));

    // The step paste's own write is adopted by the monitor: not a foreign change, no capture.
    app->monitor()->poll();
    EXPECT_TRUE(stepPaste.queue().isArmed());
    // The monitor's change count catching up with the clipboard's shows it took the write as seen.
    // The store still holding 3 entries shows nothing was captured.
    EXPECT_EQ(app->monitor()->lastChangeCount(), clipboard().changeCount());
    EXPECT_EQ(stored.count(), 3);

    // A copy made by another program: the poll that notices it must disarm the step paste.
    clipboard().setForeign({{"text/plain", "someone else's copy"}}, false);
    app->monitor()->poll();
    EXPECT_FALSE(stepPaste.queue().isArmed());

    // Digits still being collected in the panel are left alone.
    stepPaste.digit(3);
    clipboard().setForeign({{"text/plain", "another copy"}}, false);
    app->monitor()->poll();
    EXPECT_EQ(stepPaste.queue().collected(), std::vector<int>{3});
}

TEST_F(AppDelegateWiringTest, TheShortcutIsRegisteredAtLaunch) {
    auto app = make();
    ASSERT_EQ(app->launch(), AppDelegate::Launch::running);
    // The spy is made after launch, so the one press below must arrive as exactly one
    // hotkeyPressed from the services.
    QSignalSpy pressed(app->services(), &AppServices::hotkeyPressed);
    const Hotkey expected = *app->prefs().hotkey();
    // The grabbed pair equals the key code and modifiers stored in the preferences, so launch
    // registered the stored shortcut and nothing else.
    EXPECT_EQ(shortcut().grabbed, std::make_pair(expected.keyCode, expected.carbonModifiers));
    shortcut().press(expected.keyCode, expected.carbonModifiers);
    EXPECT_EQ(pressed.count(), 1);
    EXPECT_TRUE(logLines().empty());
}

TEST_F(AppDelegateWiringTest, ATakenShortcutIsLoggedAndTheAppRunsOn) {
    // This pair is marked as owned elsewhere before make(), so the registration attempted at
    // launch fails and the app must keep running.
    shortcut().takenByOthers.insert({9, Hotkey::cmdKey | Hotkey::optionKey});
    auto app = make();
    ASSERT_EQ(app->launch(), AppDelegate::Launch::running);
    EXPECT_FALSE(app->hotkeys().isRegistered());
    EXPECT_EQ(logLines(),
              std::vector<std::string>{"hotkey: That shortcut is already used by another app."});
    EXPECT_EQ(app->services()->hotkeyError(), "That shortcut is already used by another app.")
        << "kept for the windows made later";
}

TEST_F(AppDelegateWiringTest, ANewLinkGetsItsSiteIconOnlyWhileWebsiteIconsAreOn) {
    auto app = make();
    ASSERT_EQ(app->launch(), AppDelegate::Launch::running);
    test::IconServer server;
    // The favicon fetcher is pointed at the local icon server through its proxy and resolver.
    app->favicons()->setProxy(server.proxy());
    app->favicons()->setResolver(server.resolver());
    const QByteArray png = test::encodedPicture({16, 16}, Qt::red);
    // The page at icons.test names /red.png as its icon. Fetching for a link on that host
    // therefore makes two requests, the page and then the picture, in that order.
    server.route("http://icons.test/", {200, "<link rel=icon href=/red.png>"});
    server.route("http://icons.test/red.png", {200, png});
    // Each copy is a foreign clipboard change followed by a poll, then a wait until the monitor is
    // idle and the history has nothing pending. This way capture and storing are done before any
    // check.
    const auto copy = [&](const char* text) {
        clipboard().setForeign({{"text/plain", text}}, false);
        app->monitor()->poll();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return app->monitor()->isIdle() && app->history()->pending() == 0; }, 10'000));
    };

    // With fetching off, the captured link to quiet.test must leave the fetcher idle and the
    // server without requests.
    app->prefs().setFetchFavicons(false);
    copy("see http://quiet.test/page");
    EXPECT_FALSE(app->favicons()->isBusy()) << "nothing is asked while it is off";
    EXPECT_TRUE(server.requests().isEmpty());

    app->prefs().setFetchFavicons(true);
    copy("http://icons.test/docs");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !app->favicons()->isBusy() && server.requests().size() == 2; }, 20'000));
    EXPECT_EQ(server.requests(), (QStringList{"http://icons.test/", "http://icons.test/red.png"}));
    // A different path on the same host: the red picture fetched for /docs must be found for
    // /other too.
    const auto icon = app->favicons()->icon("http://icons.test/other");
    ASSERT_TRUE(icon) << "the rows find it in memory";
    // The source is 16×16 but is read at (32, 32), so the returned icon is larger than the
    // picture; that pixel being red shows the picture's colour came through.
    EXPECT_EQ(icon->pixelColor(32, 32), QColor(Qt::red));
}

TEST_F(AppDelegateWiringTest, SnapshotModeRegistersNoShortcut) {
    // Two arguments, a pictures folder and a snap folder, make launch return snapshot. In that
    // mode no shortcut is grabbed and no favicon fetcher exists.
    auto app = make({(dir / "pictures").string(), (dir / "snap").string()});
    ASSERT_EQ(app->launch(), AppDelegate::Launch::snapshot);
    EXPECT_FALSE(shortcut().grabbed);
    EXPECT_EQ(app->favicons(), nullptr) << "no website icon is fetched for the pictures";
}

} // namespace
} // namespace hollowmere
