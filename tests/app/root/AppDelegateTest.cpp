/*
 * Drives the application root from launch to quit, with a fake clipboard, window tracker and
 * workspace supplied by `LaunchedApp`. Each test makes an `AppDelegate`, calls `launch()`, and
 * reads what was recorded through a second `HistoryStore` on the same files. Captures finish on a
 * history thread, so tests wait for the monitor to be idle and the history's pending count to
 * reach zero before looking. Launch gives "running", "snapshot" or "failed", and on "failed" no
 * history, monitor or services exist.
 */
#include "app/root/AppDelegate.hpp"

#include "app/base/HistoryWorker.hpp"
#include "app/capture/ClipboardMonitor.hpp"
#include "app/panel/InfoBar.hpp"
#include "app/panel/PanelController.hpp"
#include "app/panel/PanelTexts.hpp"
#include "app/panel/PanelView.hpp"
#include "app/panel/PanelWindow.hpp"
#include "app/panel/PreviewPane.hpp"
#include "app/root/QuitSignals.hpp"
#include "tests/app/support/LaunchedApp.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QMimeData>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <signal.h>

#include <gtest/gtest.h>

namespace hollowmere {
namespace {

namespace fs = std::filesystem;

// `LaunchedApp` supplies `make`, `dir`, `clipboard()`, `windows()`, `workspace()` and
// `settingsPath()` used throughout.
class AppDelegateTest : public ::testing::Test, public test::LaunchedApp {
  protected:
    // Offers `text` as a foreign clipboard owner would and waits until it is stored.
    void copy(AppDelegate& app, const QByteArray& text) {
        clipboard().setForeign({{"text/plain", text}});
        settle(app);
    }
    // Waits until the capture and what follows it on the history's thread are done.
    static void settle(AppDelegate& app) {
        // Gives up after 10 seconds, failing the current test.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return app.monitor()->isIdle() && app.history()->pending() == 0; }, 10'000));
    }
    // A second connection, for looking at what the application stored.
    HistoryStore& stored(const fs::path& directory = {}) {
        // The store is opened once. A `directory` passed on later calls is ignored until `reader`
        // is reset.
        if (!reader)
            reader = std::make_unique<HistoryStore>(directory.empty() ? dir / "data" / "Hollowmere"
                                                                      : directory);
        return *reader;
    }

    std::unique_ptr<HistoryStore> reader;
};

// The first field decides snapshot mode: when set, even empty, the second field, HOLLOWMERE_DATA,
// is used if present. Otherwise the standard folder is always used.
TEST_F(AppDelegateTest, DataDirectory) {
    const fs::path standard = dir / "data" / "Hollowmere";
    EXPECT_EQ(AppDelegate::dataDirectory({}), standard);
    EXPECT_EQ(AppDelegate::dataDirectory({std::nullopt, "/elsewhere"}), standard)
        << "HOLLOWMERE_DATA counts only in snapshot mode";
    EXPECT_EQ(AppDelegate::dataDirectory({"", "/elsewhere"}), fs::path("/elsewhere"));
    EXPECT_EQ(AppDelegate::dataDirectory({"", std::nullopt}), standard);
}

TEST_F(AppDelegateTest, LaunchOpensTheHistoryPrivatelyAndRecords) {
    auto app = make();
    ASSERT_EQ(app->launch(), AppDelegate::Launch::running);
    const fs::path data = dir / "data" / "Hollowmere";
    EXPECT_TRUE(fs::exists(data / "history.sqlite"));
    // Only the owner may read, write or enter the data folder.
    EXPECT_EQ(fs::status(data).permissions() & fs::perms::all, fs::perms::owner_all);
    copy(*app, "recorded");
    EXPECT_EQ(stored().count(), 1);
}

TEST_F(AppDelegateTest, AHistoryThatCannotBeOpenedFailsTheLaunch) {
    // A plain file where the data folder should be makes opening the history fail.
    test::writeFile(dir / "data" / "Hollowmere", "a file, not a folder");
    auto app = make();
    EXPECT_EQ(app->launch(), AppDelegate::Launch::failed);
    EXPECT_EQ(app->history(), nullptr);
    EXPECT_EQ(app->monitor(), nullptr);
    EXPECT_EQ(app->services(), nullptr);
    // The details are the error's message, a blank line, then the data folder's path.
    const QString details =
        app->openFailureDetails(std::runtime_error("SQLite error 14: unable to open"));
    EXPECT_EQ(details, "SQLite error 14: unable to open\n\n" +
                           QString::fromStdString((dir / "data" / "Hollowmere").string()));
}

TEST_F(AppDelegateTest, SnapshotModeOpensItsOwnHistoryAndWatchesNothing) {
    // The first path receives the pictures and the second holds the snapshot's own history.
    auto app = make({(dir / "pictures").string(), (dir / "snap").string()});
    ASSERT_EQ(app->launch(), AppDelegate::Launch::snapshot);
    EXPECT_TRUE(fs::exists(dir / "snap" / "history.sqlite"));
    EXPECT_TRUE(fs::exists(dir / "pictures" / "panel-light.png"));
    const std::int64_t samples = stored(dir / "snap").count();
    // The snapshot history holds 9 sample entries.
    EXPECT_EQ(samples, 9);
    // The samples are stamped in the first milliseconds of 1970, and the pictures are taken a
    // few minutes later, whatever today's date.
    const InfoBar& info = *app->panel()->window().view()->previewPane()->infoBar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !info.timeText().isEmpty(); }, 10'000));
    // With the samples at time 0 and the pictures taken 5 minutes later, the text reads the same
    // on any day.
    EXPECT_EQ(info.timeText(), PanelTexts::relativeTime(0, 5 * 60'000));
    clipboard().setForeign({{"text/plain", "not watched"}});
    // Gives the monitor 50 ms to react. It stays idle and the count stays unchanged, so the
    // clipboard is not watched.
    QTest::qWait(50);
    EXPECT_TRUE(app->monitor()->isIdle());
    EXPECT_EQ(stored(dir / "snap").count(), samples);
}

TEST_F(AppDelegateTest, EveryCaptureTrimsAlsoWhenItOnlyTouches) {
    auto app = make();
    // A 1 MB limit, below the single large entry inserted next.
    app->prefs().setLimitSize(true);
    app->prefs().setMaxMegabytes(1);
    ASSERT_EQ(app->launch(), AppDelegate::Launch::running);
    copy(*app, "again and again");
    // Newer than the copy, and alone over the limit: the most recent entry always stays.
    stored().insertOrTouch(ClipPayload::fromText(std::string(1'500'000, 'x')), std::nullopt,
                           HistoryStore::nowMillis());
    ASSERT_EQ(stored().count(), 2);
    // The same text again only touches its entry, making it the newest, so the large entry is now
    // the older one over the limit and the trim removes it: 2 becomes 1.
    copy(*app, "again and again");
    EXPECT_EQ(stored().count(), 1) << "the touch ran the trimming";
    EXPECT_EQ(stored().page(std::nullopt, 1).front().preview, "again and again");
}

TEST_F(AppDelegateTest, LaunchMaintenanceSweepsOrphansAndSaysHowMany) {
    auto app = make();
    ASSERT_EQ(app->launch(), AppDelegate::Launch::running);
    const fs::path blobs = dir / "data" / "Hollowmere" / "blobs";
    test::writeFile(blobs / "ab" / "orphan.png", "x");
    // Together with the image above, two orphans, which the log line counts as 2.
    fs::create_directories(blobs / "files" / "0F0E0D0C-0000-4000-8000-000000000000");
    // Keeps every line the application logs from here on.
    test::AppLog log(test::AppLog::Kept::every);
    QSignalSpy maintained(app.get(), &AppDelegate::maintained);
    app->runLaunchMaintenance();
    ASSERT_TRUE(maintained.wait(10'000));
    EXPECT_FALSE(fs::exists(blobs / "ab" / "orphan.png"));
    // Then how long it took, off the GUI thread.
    const auto timed = [](const std::string& line) {
        return line.starts_with("start-up maintenance: ") &&
               line.find(" ms on the history thread (trim and cache clearing ") !=
                   std::string::npos;
    };
    std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "removed 2 orphaned image files and file copies");
    EXPECT_TRUE(timed(lines[1])) << lines[1];
    // This second sweep finds nothing, so only its timing line is added.
    app->runLaunchMaintenance();
    ASSERT_TRUE(maintained.wait(10'000));
    lines = log.lines();
    ASSERT_EQ(lines.size(), 3u) << "nothing is said of a sweep that removed nothing";
    EXPECT_TRUE(timed(lines[2])) << lines[2];
}

TEST_F(AppDelegateTest, LastExternalAppIgnoresOurOwnWindows) {
    // Windows with this pid are the application's own. The others use pid + 1 and pid + 2.
    const auto pid = QCoreApplication::applicationPid();
    windows().setCurrent(AppWindow{1, pid + 1, "org.gnome.TextEditor"});
    auto app = make();
    ASSERT_EQ(app->launch(), AppDelegate::Launch::running);
    EXPECT_EQ(app->lastExternalApp()->appId, "org.gnome.TextEditor");
    windows().setCurrent(AppWindow{2, pid, "hollowmere"});
    // The application's own window is current, so the last external app stays window 1.
    EXPECT_EQ(app->lastExternalApp()->windowId, 1u);
    windows().setCurrent(AppWindow{3, pid + 2, "org.mozilla.firefox"});
    EXPECT_EQ(app->lastExternalApp()->windowId, 3u);
}

TEST_F(AppDelegateTest, ARecordedCopyOutlivesItsOwner) {
    auto app = make();
    ASSERT_EQ(app->launch(), AppDelegate::Launch::running);
    // The owner offers two formats. Both must be written back once the owner leaves.
    clipboard().setForeign({{"text/plain;charset=utf-8", "survivor"}, {"text/html", "<b>s</b>"}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored().count() == 1; }, 10'000));
    // The original owner leaves, and the application puts its recorded copy back on the clipboard.
    clipboard().ownerExits();
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard().written() != nullptr; }, 10'000));
    EXPECT_EQ(clipboard().written()->data("text/html"), "<b>s</b>");
    EXPECT_EQ(clipboard().written()->text(), "survivor");
    // The monitor has already seen the change count of its own write, so no second capture follows
    // and `copyCount` stays 1.
    EXPECT_EQ(app->monitor()->lastChangeCount(), clipboard().changeCount())
        << "offering it again is not a change to record";
    settle(*app);
    EXPECT_EQ(stored().page(std::nullopt, 1).front().copyCount, 1);
}

// Logging out, `pkill`, Ctrl+C and the tray's Quit (the application's Quit event) end the
// program in order: the settings of the last half second are written, and a capture on its way
// still reaches the history.
TEST_F(AppDelegateTest, QuittingWritesTheSettingsAndWaitsForTheCapturesInFlight) {
    // The three signals each, then 0 standing for the application's Quit event.
    for (const int number : {SIGTERM, SIGINT, SIGHUP, 0}) {
        SCOPED_TRACE(number == 0 ? "Quit event" : sigabbrev_np(number));
        // The old reader is closed and the data removed, so each round opens a fresh history and
        // `stored()` reopens it.
        reader.reset();
        fs::remove_all(dir / "data");
        auto app = make();
        ASSERT_EQ(app->launch(), AppDelegate::Launch::running);
        const QuitSignals quitSignals;
        ASSERT_TRUE(quitSignals.isActive());
        QObject::connect(&quitSignals, &QuitSignals::received, app.get(), &AppDelegate::quit);
        QSignalSpy ready(app.get(), &AppDelegate::readyToQuit);

        const fs::path file = dir / "report.txt";
        test::writeFile(file, "figures");
        // Holds file captures at the thumbnail step. One held request means a capture is in flight
        // when the quit arrives.
        workspace().holdThumbnails();
        clipboard().setForeign(
            {{"text/uri-list",
              QUrl::fromLocalFile(QString::fromStdString(file.string())).toEncoded()}});
        ASSERT_TRUE(QTest::qWaitFor([&] { return workspace().heldRequests() == 1; }, 10'000));
        // SIGTERM, SIGINT and SIGHUP give distinct values, and 0 gives 3, so a settings file left
        // by an earlier round cannot pass.
        const std::int64_t days = 3 + number; // differs from the last round's
        app->prefs().setMaxDays(days);

        if (number == 0) {
            QEvent quit(QEvent::Quit);
            QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
        } else {
            QSignalSpy received(&quitSignals, &QuitSignals::received);
            // `QuitSignals` turns the raised signal into `received` carrying its number, which is
            // connected to `quit` above.
            ASSERT_EQ(::raise(number), 0);
            ASSERT_TRUE(received.wait(10'000));
            EXPECT_EQ(received.front().front().toInt(), number);
        }
        // Read from the file right after the quit, before any capture has finished.
        EXPECT_EQ(QSettings(settingsPath(), QSettings::IniFormat).value("maxDays").toLongLong(),
                  days)
            << "the settings are written at once";
        QTest::qWait(50);
        // 50 ms without `readyToQuit` shows the quit waits for the held capture.
        EXPECT_EQ(ready.count(), 0) << "the capture in flight is waited for";

        workspace().releaseThumbnails();
        // Releasing the thumbnail lets the capture finish, and only then does `readyToQuit` come,
        // once.
        ASSERT_TRUE(ready.wait(10'000));
        EXPECT_EQ(stored().count(), 1) << "the file copy in flight is in the history";
        EXPECT_EQ(ready.count(), 1);
    }
}

} // namespace
} // namespace hollowmere
