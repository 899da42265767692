/*
 * Tests AppServices, the layer through which the windows reach the history worker, the clipboard
 * monitor and the fake keyboard, shortcut and window services. The fixture starts the application
 * in its constructor and opens a second HistoryStore on its data folder to seed and inspect
 * entries. settle() waits until the monitor is idle and no history command is pending. The
 * destructor releases any held thumbnails so that no capture is left waiting. Several tests hold
 * captures or the database lock on purpose, to check the order in which clearing, sweeping,
 * trimming and notifying happen.
 */
#include "app/services/AppServices.hpp"

#include "app/base/HistoryWorker.hpp"
#include "app/capture/ClipboardMonitor.hpp"
#include "tests/app/support/LaunchedApp.hpp"
#include "tests/app/support/Pictures.hpp"

#include <QCoreApplication>
#include <QImage>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

namespace hollowmere {
namespace {

namespace fs = std::filesystem;

// The application launched on the fake desktop, seen through its application layer.
class AppServicesTest : public ::testing::Test, public test::LaunchedApp {
  protected:
    AppServicesTest() : LaunchedApp({.logErrors = true}) {
        // Fatal assertions cannot return from a constructor, so a failed start is recorded and the
        // test body still runs.
        EXPECT_EQ(start(), AppDelegate::Launch::running);
        stored = std::make_unique<HistoryStore>(dataDir());
    }
    ~AppServicesTest() override { workspace().releaseThumbnails(); }

    // Waits until every capture and every command has been dealt with.
    void settle() {
        // Both conditions are needed: a capture first passes through the monitor and then becomes
        // a command for the history's thread.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return app->monitor()->isIdle() && app->history()->pending() == 0; }, 10'000));
    }
    std::int64_t add(const std::string& text) {
        return stored
            ->insertOrTouch(ClipPayload::fromText(text), std::nullopt, HistoryStore::nowMillis())
            .item.id;
    }
    // The preview of the first row of the first page, which the tests treat as the top of the
    // history.
    std::string newest() { return stored->page(std::nullopt, 1).front().preview; }
    std::string onClipboard() {
        // written() gives null when the clipboard holds something this app did not write; the text
        // then makes assertion failures readable.
        const QMimeData* data = clipboard().written();
        return data ? data->text().toStdString() : "(not ours)";
    }
    // Simulates another program copying a file: a text/uri-list holding one encoded file URL.
    void copyFile(const fs::path& file) {
        clipboard().setForeign(
            {{"text/uri-list",
              QUrl::fromLocalFile(QString::fromStdString(file.string())).toEncoded()}});
    }
    // The error_code overload makes a missing folder yield an empty list instead of throwing.
    std::vector<std::string> keptCopies() {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(dataDir() / "blobs" / "files", error))
            names.push_back(entry.path().filename().string());
        return names;
    }

    // A second connection, for setting up entries and looking at what the application stored.
    std::unique_ptr<HistoryStore> stored;
};

TEST_F(AppServicesTest, PasteAndCopyPutTheEntryOnTheClipboardAndMoveItToTheTop) {
    const std::int64_t first = add("first");
    const std::int64_t second = add("second");
    add("third");
    // The pid differs from the test's own, so the window counts as another app's.
    const AppWindow editor{7, QCoreApplication::applicationPid() + 1, "org.gnome.TextEditor"};
    windows().setCurrent(editor);
    QSignalSpy changed(&services(), &AppServices::historyChanged);
    QSignalSpy unavailable(&services(), &AppServices::pasteUnavailable);

    services().pasteEntry(first, editor);
    // Posted keys are the last step of a paste, so once one appears the clipboard and history have
    // been updated.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !keys().posted.empty(); }, 10'000));
    EXPECT_EQ(onClipboard(), "first");
    EXPECT_EQ(keys().posted.front().keyCode, 9u) << "Ctrl+V on the key that types v";
    EXPECT_EQ(newest(), "first");
    // Two copies: one from add() and one from this paste.
    EXPECT_EQ(stored->item(first)->copyCount, 2);
    EXPECT_EQ(changed.count(), 1);

    services().copyEntry(second);
    settle();
    EXPECT_EQ(onClipboard(), "second");
    EXPECT_EQ(newest(), "second");
    // The monitor has already seen the change count of the app's own write, so the write does not
    // come back as a new capture.
    EXPECT_EQ(app->monitor()->lastChangeCount(), clipboard().changeCount())
        << "our own writes are not captures";
    EXPECT_EQ(stored->count(), 3);

    // Without XTEST the entry only goes on the clipboard, and the panel is told.
    keys().available = false;
    services().pasteEntry(first, editor);
    settle();
    EXPECT_EQ(onClipboard(), "first");
    EXPECT_EQ(unavailable.count(), 1);
    EXPECT_EQ(keys().posted.size(), 1u);

    // An entry deleted meanwhile is neither written nor reported.
    services().pasteEntry(9999, editor);
    settle();
    EXPECT_EQ(onClipboard(), "first");
    EXPECT_EQ(unavailable.count(), 1);
}

TEST_F(AppServicesTest, DeleteTouchLimitsAndUsage) {
    const std::int64_t a = add("aaaa");
    const std::int64_t b = add("bbbbbbbb");
    const std::int64_t c = add("cc");
    QSignalSpy changed(&services(), &AppServices::historyChanged);
    QSignalSpy usage(&services(), &AppServices::usageChanged);

    // 4242 does not exist; deleting it alongside b is expected to work without breaking the batch.
    services().deleteEntries({b, 4242});
    services().touchEntry(a);
    services().refreshUsage();
    settle();
    // One change for the delete and one for the touch; refreshUsage only reports figures.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_FALSE(stored->item(b));
    EXPECT_EQ(newest(), "aaaa");
    ASSERT_EQ(usage.count(), 1);
    const auto figures = usage.takeFirst().at(0).value<HistoryUsage>();
    EXPECT_EQ(figures.entries, 2) << "read after the commands given before it";
    // The two remaining texts are "aaaa" and "cc": 4 + 2 = 6 bytes.
    EXPECT_EQ(figures.bytes, 6);

    // Limits are read from the preferences when applied.
    app->prefs().setLimitAge(true);
    app->prefs().setMaxDays(1);
    stored->db()
        ->prepare("UPDATE items SET last_used_at = 1 WHERE id = ?")
        .run({SQLValue::integer(c)});
    services().applyLimits();
    settle();
    EXPECT_FALSE(stored->item(c)) << "older than a day";
    EXPECT_TRUE(stored->item(a));
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(AppServicesTest, ClearingWaitsForTheCapturesInFlightAndLeavesNoneOfTheirFiles) {
    const std::int64_t old = add("before");
    const fs::path file = dir / "report.txt";
    test::writeFile(file, "quarterly figures");
    // Thumbnails are held, so the capture of the copied file stops partway, after its file copy is
    // kept.
    workspace().holdThumbnails();
    copyFile(file);
    // The capture has its kept copy and waits for its thumbnail.
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace().heldRequests() == 1; }, 10'000));
    ASSERT_EQ(keptCopies().size(), 1u);

    QSignalSpy cleared(&services(), &AppServices::historyCleared);
    services().clearHistory();
    // Queued after the clear, so it runs only once the history is empty and finds nothing to copy.
    services().copyEntry(old); // given after the clearing: the entry is gone by then
    clipboard().setForeign({{"text/plain", "copied after clearing"}});
    QCoreApplication::processEvents();
    // No command is pending yet: the clear, and everything queued behind it, waits for the capture
    // that is still held.
    EXPECT_EQ(app->history()->pending(), 0) << "the clearing waits for the capture";
    EXPECT_EQ(cleared.count(), 0);

    workspace().releaseThumbnails();
    ASSERT_TRUE(cleared.wait(10'000));
    settle();
    const auto rows = stored->page(std::nullopt, 10);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().preview, "copied after clearing");
    // The held capture finished before the clear ran, so its entry and its kept file copy were
    // removed together.
    EXPECT_TRUE(keptCopies().empty()) << "the file copy went with its entry";
    EXPECT_EQ(clipboard().writeCount(), 0) << "the copy command found nothing to copy";
}

TEST_F(AppServicesTest, TheLaunchSweepKeepsTheFilesOfACaptureInFlight) {
    const fs::path file = dir / "photo.txt";
    test::writeFile(file, "a picture of words");
    workspace().holdThumbnails();
    copyFile(file);
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace().heldRequests() == 1; }, 10'000));
    // A blob file that no entry refers to, which the sweep is expected to remove.
    test::writeFile(dataDir() / "blobs" / "ab" / "orphan.png", "x");

    QSignalSpy maintained(app.get(), &AppDelegate::maintained);
    app->runLaunchMaintenance();
    ASSERT_TRUE(maintained.wait(10'000));
    EXPECT_FALSE(fs::exists(dataDir() / "blobs" / "ab" / "orphan.png"));
    ASSERT_EQ(keptCopies().size(), 1u) << "the capture's copy is no orphan";

    workspace().releaseThumbnails();
    settle();
    const auto payload = stored->payload(stored->page(std::nullopt, 1).front().id);
    ASSERT_TRUE(payload && payload->copy);
    // The kept copy sits under the blob folder named by the entry's relative path, in a subfolder
    // "0" holding the original file name.
    EXPECT_TRUE(fs::exists(stored->blobs()->url(payload->copy->relativePath) / "0" / "photo.txt"));
}

TEST_F(AppServicesTest, TheGuiThreadTurnsWhileAnotherProcessHoldsTheHistory) {
    // As hollowmere-cli holds a write transaction; the history's thread waits for it.
    Database blocker((dataDir() / "history.sqlite").string());
    blocker.exec("BEGIN IMMEDIATE");
    QSignalSpy captured(&services(), &AppServices::captured);
    clipboard().setForeign({{"text/plain", "copied while locked"}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->history()->pending() > 0; }, 10'000));

    bool turned = false;
    // A zero-delay timer firing proves that the GUI event loop keeps running while the history's
    // thread is blocked.
    QTimer::singleShot(0, [&] { turned = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return turned; }, 10'000));
    EXPECT_EQ(captured.count(), 0) << "the capture was still waiting for the lock";
    EXPECT_FALSE(app->monitor()->isIdle());

    blocker.exec("COMMIT");
    ASSERT_TRUE(captured.wait(10'000));
    EXPECT_EQ(newest(), "copied while locked");
    EXPECT_TRUE(logLines().empty());
}

TEST_F(AppServicesTest, TheWindowsHearOfACaptureOnlyOnceItsTrimIsDone) {
    const std::int64_t old = add("from long ago");
    stored->db()
        ->prepare("UPDATE items SET last_used_at = 1 WHERE id = ?")
        .run({SQLValue::integer(old)});
    app->prefs().setLimitAge(true);
    app->prefs().setMaxDays(1);
    // What a refreshed panel would read at each change it hears of.
    std::vector<bool> oldSeen;
    // Records, on each historyChanged, whether the backdated entry can still be read, as a
    // refreshed panel would see it.
    QObject::connect(&services(), &AppServices::historyChanged, &services(),
                     [&] { oldSeen.push_back(stored->item(old).has_value()); });

    clipboard().setForeign({{"text/plain", "new copy"}});
    settle();
    EXPECT_EQ(newest(), "new copy");
    // The capture and its trim to the one-day limit reach listeners as a single change, so no
    // panel shows the expired entry next to the new copy.
    EXPECT_EQ(oldSeen, std::vector<bool>{false}) << "one change, the entry past the limit gone";
}

TEST_F(AppServicesTest, AFailedCaptureIsLoggedAndTheNextIsRecorded) {
    // The blob folder is gone and a file stands in its way: an image cannot be stored.
    fs::remove_all(dataDir() / "blobs");
    // A file named blobs makes the folder impossible to create, so storing the image fails.
    test::writeFile(dataDir() / "blobs", "in the way");
    QSignalSpy captured(&services(), &AppServices::captured);
    // A 4 by 3 picture encoded as PNG.
    const QByteArray png = test::encodedPicture({4, 3});
    clipboard().setForeign({{"image/png", png}});
    settle();
    EXPECT_EQ(captured.count(), 0);
    ASSERT_EQ(logLines().size(), 1u);
    EXPECT_TRUE(logLines().front().starts_with("capture failed: ")) << logLines().front();

    // Text needs no blob folder, so this capture succeeds despite the earlier failure.
    clipboard().setForeign({{"text/plain", "the next copy"}});
    ASSERT_TRUE(captured.wait(10'000));
    EXPECT_EQ(newest(), "the next copy");
}

TEST_F(AppServicesTest, ARefusedShortcutKeepsTheOneHeldBefore) {
    auto& shortcut = static_cast<FakeGlobalShortcut&>(*desktop.globalShortcut);
    const Hotkey held = *app->prefs().hotkey();
    const Hotkey taken{0x2F, Hotkey::cmdKey};
    shortcut.takenByOthers.insert({taken.keyCode, taken.carbonModifiers});

    // registerHotkey returns the reason as text when the key is refused, and nullopt when it is
    // accepted.
    EXPECT_EQ(services().registerHotkey(taken), "That shortcut is already used by another app.");
    EXPECT_EQ(shortcut.grabbed, std::make_pair(held.keyCode, held.carbonModifiers));
    EXPECT_TRUE(services().hotkeyError());

    const Hotkey free{0x2E, Hotkey::cmdKey | Hotkey::shiftKey};
    EXPECT_EQ(services().registerHotkey(free), std::nullopt);
    EXPECT_EQ(shortcut.grabbed, std::make_pair(free.keyCode, free.carbonModifiers));
    // Suspending releases the grab and resuming grabs the same key again.
    services().suspendHotkey();
    EXPECT_FALSE(shortcut.grabbed);
    services().resumeHotkey();
    EXPECT_EQ(shortcut.grabbed, std::make_pair(free.keyCode, free.carbonModifiers));

    QSignalSpy pressed(&services(), &AppServices::hotkeyPressed);
    shortcut.press(free.keyCode, free.carbonModifiers);
    EXPECT_EQ(pressed.count(), 1);
}

TEST_F(AppServicesTest, StepPasteRunsThroughTheServices) {
    const std::vector<std::int64_t> ids = {add("one"), add("two"), add("three")};
    QSignalSpy changed(&services(), &AppServices::stepPasteChanged);
    // Digits choose entries by position: 3 then 1 collect the third and the first.
    services().stepDigit(3);
    services().stepDigit(1);
    EXPECT_EQ(services().stepPasteQueue().collected(), (std::vector<int>{3, 1}));
    // Releasing the modifiers starts pasting, with digits mapped onto this list of ids, so 3 picks
    // "three" first.
    ASSERT_TRUE(services().stepModifiersReleased(ids));
    ASSERT_TRUE(QTest::qWaitFor([&] { return onClipboard() == "three"; }, 10'000));
    EXPECT_EQ(services().stepPasteQueue().remaining(), 2u);
    services().cancelStepPaste();
    EXPECT_FALSE(services().stepPasteQueue().isArmed());
    // Four signals are expected across the two digits, the release and the cancel.
    EXPECT_EQ(changed.count(), 4);
}

TEST_F(AppServicesTest, ThePasteTargetIsTheWindowInFrontUnlessItIsOurs) {
    const auto pid = QCoreApplication::applicationPid();
    windows().setCurrent(AppWindow{1, pid + 1, "org.gnome.TextEditor"});
    EXPECT_EQ(services().pasteTarget()->windowId, 1u);
    // The window in front is now this process's own, so the target stays the last window of
    // another app.
    windows().setCurrent(AppWindow{2, pid, "hollowmere"});
    EXPECT_EQ(services().pasteTarget()->windowId, 1u) << "the last window of another app";
    EXPECT_EQ(services().databasePath(), dataDir() / "history.sqlite");
}

} // namespace
} // namespace hollowmere
