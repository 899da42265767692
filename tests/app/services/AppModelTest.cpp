/*
 * Tests the model behind the app's settings and dialogs: quiet-period application of history
 * limits, the confirmation dialogs for clearing history and cache, refused shortcuts, launch at
 * login, and the explanation and polling of paste support. Each test first calls launch(), which
 * starts the application and opens a separate HistoryStore on its data folder to seed entries and
 * read back what the app wrote. Tests that must control time build their own AppModel on a
 * FakeScheduler and advance it by hand. dialog() instead polls the application's own model for its
 * open message box. Outcomes that arrive through signals are awaited with QTest::qWaitFor.
 */
#include "app/services/AppModel.hpp"

#include "app/icons/Favicons.hpp"
#include "app/platform/fake/FakeScheduler.hpp"
#include "tests/app/support/LaunchedApp.hpp"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace hollowmere {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The application launched on the fake desktop; tests use its model, or one of their own on a
// clock they move by hand.
class AppModelTest : public ::testing::Test, public test::LaunchedApp {
  protected:
    // English text makes the dialog strings compared below predictable, and logged errors are
    // collected for logLines().
    AppModelTest() : LaunchedApp({.english = true, .logErrors = true}) {}

    void launch() {
        // The application must reach the running state before a store is opened on its data
        // folder.
        ASSERT_EQ(start(), AppDelegate::Launch::running);
        // Re-created on every launch(), so after app.reset() and a new start it is a fresh
        // connection to the same folder.
        stored = std::make_unique<HistoryStore>(dataDir());
    }

    // The empty list gives it no system-wide folders, so only the test's own autostart folder
    // decides whether it is enabled.
    LaunchAtLogin autostart() const {
        return LaunchAtLogin(QString::fromStdString((dir / "autostart").string()), {},
                             "org.example.Hollowmere", "/usr/bin/hollowmere");
    }
    // An older timestamp backdates the entry. The id returned is the one the app's queries and
    // pins use.
    std::int64_t add(const std::string& text, std::int64_t at = HistoryStore::nowMillis()) {
        return stored->insertOrTouch(ClipPayload::fromText(text), std::nullopt, at).item.id;
    }
    // The question the model shows, once it is up.
    QMessageBox* dialog() {
        QMessageBox* box = nullptr;
        // EXPECT rather than ASSERT, so a timeout of 10 s yields null and each caller's
        // ASSERT_TRUE stops the test.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return (box = model().openDialog()) && box->isVisible(); }, 10'000));
        return box;
    }
    // Matches the visible text exactly and returns the first match, or null when no button has
    // that text.
    static QAbstractButton* button(QMessageBox* box, const QString& text) {
        for (QAbstractButton* candidate : box->buttons())
            if (candidate->text() == text)
                return candidate;
        return nullptr;
    }
    // Sorted so the comparison does not depend on the order in which QMessageBox lays out its
    // buttons for the platform style.
    static QStringList buttonTexts(QMessageBox* box) {
        QStringList texts;
        for (QAbstractButton* candidate : box->buttons())
            texts << candidate->text();
        texts.sort();
        return texts;
    }

    std::unique_ptr<HistoryStore> stored;
};

TEST_F(AppModelTest, SettingsChangesApplyTheLimitsOnceTheyAreQuiet) {
    launch();
    // 86'400'000 ms is one day, so this entry was last used 864,000,000 ms before now.
    const std::int64_t old = add("ten days old", HistoryStore::nowMillis() - 10 * 86'400'000LL);
    const std::int64_t fresh = add("fresh");
    FakeScheduler clock;
    // The final flag is the same one that the launch-at-login test varies as whether the app is
    // installed.
    AppModel watched(services(), prefs(), keys(), launcher(), clock, autostart(), true);
    QSignalSpy applied(&watched, &AppModel::historyChanged);

    // Subscribing applies nothing.
    clock.advance(10s);
    settle();
    EXPECT_EQ(applied.count(), 0);

    // A burst of changes, each within 600 ms of the one before.
    prefs().setMaxDays(5);
    // Changes land at 0, 200 and 500 ms, so each restarts the quiet period.
    clock.advance(200ms);
    prefs().setMaxDays(2);
    clock.advance(300ms);
    prefs().setLimitAge(true);
    // The last change was at 500 ms; 599 ms later the quiet period is still 1 ms short.
    clock.advance(599ms);
    settle();
    EXPECT_EQ(applied.count(), 0) << "still changing";
    // Exactly 600 ms after the last change the limits are applied, with the settings as they stand
    // then: age limit on and two days.
    clock.advance(1ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return applied.count() == 1; }, 10'000));
    EXPECT_FALSE(stored->item(old)) << "trimmed to the last value, two days";
    EXPECT_TRUE(stored->item(fresh));
    EXPECT_EQ(watched.entryCount(), 1) << "the figures are read again before telling";
    // Ten quiet seconds with no new change must not apply the limits a second time.
    clock.advance(10s);
    settle();
    EXPECT_EQ(applied.count(), 1) << "once";

    // The automatic clearing has a subscription of its own; switching it off applies too.
    prefs().setAutoClearOld(false);
    // A single change followed by exactly the quiet period is enough.
    clock.advance(600ms);
    ASSERT_TRUE(QTest::qWaitFor([&] { return applied.count() == 2; }, 10'000));
    // Other settings are no limits.
    prefs().setTextSize(Preferences::TextSize::large);
    prefs().setFetchFavicons(false);
    clock.advance(10s);
    settle();
    EXPECT_EQ(applied.count(), 2);
}

TEST_F(AppModelTest, ClearingTheHistoryAsksWithTheCountAndClearsOnlyWhenTold) {
    launch();
    // 1234 entries make the count appear with a group separator in English, as 1,234.
    for (int i = 0; i < 1234; ++i)
        add("entry " + std::to_string(i));
    // A site icon, which goes with the history.
    const fs::path icons = dataDir() / Favicons::folderName;
    // A fake icon file; clearing must remove the whole icon folder, not just this file.
    test::writeFile(icons / "example.org.png", "png");
    QSignalSpy changed(&model(), &AppModel::historyChanged);

    model().confirmClearHistory();
    QMessageBox* box = dialog();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text().toStdString(), "Clear clipboard history?");
    EXPECT_EQ(box->informativeText().toStdString(),
              "All 1,234 entries and their images are deleted. This cannot be undone.");
    EXPECT_EQ(buttonTexts(box), QStringList({"Cancel", "Clear History"}));
    EXPECT_EQ(box->buttonRole(button(box, "Clear History")), QMessageBox::DestructiveRole);
    // defaultButton() returns a QPushButton, so it is cast to compare with the QAbstractButton
    // that button() found.
    EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()), button(box, "Cancel"))
        << "Enter must not delete";
    EXPECT_TRUE(box->isModal());

    // Asked again while open: the same question, not a second one.
    model().confirmClearHistory();
    settle();
    EXPECT_EQ(model().openDialog(), box);

    // Escape acts as Cancel: nothing is deleted and no historyChanged is sent.
    QTest::keyClick(box, Qt::Key_Escape);
    settle();
    EXPECT_EQ(stored->count(), 1234);
    EXPECT_TRUE(fs::exists(icons / "example.org.png"));
    EXPECT_EQ(changed.count(), 0);

    model().confirmClearHistory();
    box = dialog();
    ASSERT_TRUE(box);
    button(box, "Clear History")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() == 1; }, 10'000));
    EXPECT_EQ(stored->count(), 0);
    EXPECT_EQ(model().entryCount(), 0);
    // The icon folder is removed by separate work of the favicons service, so the test waits until
    // that is no longer busy before checking.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app->favicons()->isBusy(); }, 10'000));
    EXPECT_FALSE(fs::exists(icons));
}

TEST_F(AppModelTest, ClearingKeepsPinnedEntriesUnlessTheBoxIsTicked) {
    launch();
    struct Case {
        bool ticked;
        std::int64_t left;
    };
    // Each case gives whether the box is ticked and how many entries must remain. The pinned entry
    // left by the first case is still there when the second begins, and ticking removes it too.
    for (const Case c : {Case{false, 1}, Case{true, 0}}) {
        SCOPED_TRACE(c.ticked ? "ticked" : "as it opens");
        add("one");
        const std::int64_t kept = add("kept on purpose");
        stored->pin({kept}, HistoryStore::nowMillis());
        QSignalSpy changed(&model(), &AppModel::historyChanged);

        model().confirmClearHistory();
        QMessageBox* box = dialog();
        ASSERT_TRUE(box);
        ASSERT_TRUE(box->checkBox());
        EXPECT_EQ(box->checkBox()->text(), "Also remove pinned entries");
        // Unticked as it opens, so confirming with the defaults keeps pinned entries.
        EXPECT_FALSE(box->checkBox()->isChecked());
        if (c.ticked)
            box->checkBox()->click();
        button(box, "Clear History")->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() == 1; }, 10'000));
        EXPECT_EQ(stored->count(), c.left);
        EXPECT_EQ(stored->isPinned(kept), c.left == 1);
        // Lets remaining work from this clear finish before the next round opens its dialog.
        settle();
    }
}

TEST_F(AppModelTest, ClearingTheCacheAsksWithTheDescription) {
    launch();
    add("one");
    QSignalSpy changed(&model(), &AppModel::historyChanged);
    struct Case {
        CacheClear request;
        QString description;
        QString title;
        QString details;
    };
    // The title is "Clear " plus the description plus "?", e.g. "the whole cache" gives "Clear the
    // whole cache?". Only the request with its last flag set speaks of images keeping a
    // low-resolution version.
    const Case cases[] = {
        {CacheClear{std::nullopt, std::nullopt, true}, "the whole cache", "Clear the whole cache?",
         "Copied files keep only their path. Images keep a low-resolution version that still "
         "pastes. Entries stay in your history."},
        {CacheClear{std::nullopt, 50'000'000, false}, "everything larger than 50 MB",
         "Clear everything larger than 50 MB?",
         "Copied files keep only their path. Entries stay in your history. Images are not "
         "touched."},
    };
    for (const Case& c : cases) {
        model().confirmClearCache(c.request, c.description);
        QMessageBox* box = dialog();
        ASSERT_TRUE(box);
        EXPECT_EQ(box->text(), c.title) << box->text().toStdString();
        EXPECT_EQ(box->informativeText(), c.details) << box->informativeText().toStdString();
        EXPECT_EQ(box->buttonRole(button(box, "Clear")), QMessageBox::DestructiveRole);
        button(box, "Cancel")->click();
        settle();
    }
    // The spy spans both cancelled cases, so neither may have touched the history.
    EXPECT_EQ(changed.count(), 0) << "cancelled";

    model().confirmClearCache(cases[0].request, cases[0].description);
    QMessageBox* box = dialog();
    ASSERT_TRUE(box);
    button(box, "Clear")->click();
    // A cache clear still sends historyChanged once, though no entry is removed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() == 1; }, 10'000));
    EXPECT_EQ(stored->count(), 1) << "entries stay";
    EXPECT_TRUE(logLines().empty());
}

TEST_F(AppModelTest, ARefusedShortcutKeepsTheOldOneAndSaysWhy) {
    launch();
    const Hotkey old = *prefs().hotkey();
    const Hotkey taken{40, Hotkey::cmdKey | Hotkey::shiftKey};
    const Hotkey free{31, Hotkey::cmdKey | Hotkey::optionKey};
    // The fake shortcut refuses any key and modifier pair in this set, as if another program held
    // it.
    shortcut().takenByOthers.insert({taken.keyCode, taken.carbonModifiers});
    QSignalSpy errors(&model(), &AppModel::hotkeyErrorChanged);

    // The refused key leaves the preference and the grabbed shortcut as they were, and records the
    // reason in hotkeyError().
    model().setHotkey(taken);
    EXPECT_EQ(model().hotkeyError().value_or("").toStdString(),
              "That shortcut is already used by another app.");
    EXPECT_EQ(prefs().hotkey(), old);
    EXPECT_EQ(shortcut().grabbed, std::make_pair(old.keyCode, old.carbonModifiers));
    EXPECT_EQ(errors.count(), 1) << "so that the recorder shows the old shortcut again";

    // A shortcut that is accepted clears the earlier error and is both saved and grabbed.
    model().setHotkey(free);
    EXPECT_FALSE(model().hotkeyError());
    EXPECT_EQ(prefs().hotkey(), free);
    EXPECT_EQ(shortcut().grabbed, std::make_pair(free.keyCode, free.carbonModifiers));

    // No shortcut at all is valid: nothing is saved, nothing is grabbed, no error is shown.
    model().setHotkey(std::nullopt);
    EXPECT_FALSE(model().hotkeyError());
    EXPECT_FALSE(prefs().hotkey());
    EXPECT_FALSE(shortcut().grabbed);
}

TEST_F(AppModelTest, LaunchAtLoginFollowsTheAutostartEntry) {
    launch();
    const QString entry =
        QString::fromStdString((dir / "autostart").string()) + "/org.example.Hollowmere.desktop";
    // Switching on succeeds only for the installed model. The other one writes no entry and logs
    // why.
    for (bool installed : {false, true}) {
        FakeScheduler clock;
        AppModel model(services(), prefs(), keys(), launcher(), clock, autostart(), installed);
        QSignalSpy changed(&model, &AppModel::launchAtLoginChanged);
        model.setLaunchAtLogin(true);
        // The signal comes in both cases, even when the request is refused, so the wait does not
        // time out.
        ASSERT_TRUE(changed.wait(10'000));
        EXPECT_EQ(model.launchAtLogin(), installed);
        EXPECT_EQ(QFile::exists(entry), installed);
    }
    // Exactly one line, from the uninstalled pass.
    EXPECT_EQ(logLines(), std::vector<std::string>{
                              "launch at login: only the installed Hollowmere can start at login"});

    FakeScheduler clock;
    // The entry written by the installed pass is still on disk, so this new model finds it on its
    // own at creation.
    AppModel model(services(), prefs(), keys(), launcher(), clock, autostart(), true);
    QSignalSpy changed(&model, &AppModel::launchAtLoginChanged);
    ASSERT_TRUE(changed.wait(10'000)) << "read at creation";
    EXPECT_TRUE(model.launchAtLogin());
    model.setLaunchAtLogin(false);
    ASSERT_TRUE(changed.wait(10'000));
    EXPECT_FALSE(model.launchAtLogin());
    EXPECT_FALSE(QFile::exists(entry));
}

TEST_F(AppModelTest, WithoutPasteSupportTheFirstLaunchExplainsWhyOnce) {
    // Set before launch so the first start already finds paste support missing.
    keys().available = false;
    launch();
    EXPECT_FALSE(model().canPaste());
    QMessageBox* box = dialog();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text().toStdString(), "Hollowmere can't paste for you here");
    // The explanation is three paragraphs separated by blank lines; each is checked for its key
    // phrases.
    const QStringList paragraphs = box->informativeText().split("\n\n");
    ASSERT_EQ(paragraphs.size(), 3);
    EXPECT_EQ(paragraphs[0].toStdString(),
              "Hollowmere records your clipboard without any permission.");
    EXPECT_TRUE(paragraphs[1].contains("(Enter, Ctrl+1\u20139, step paste)"));
    EXPECT_TRUE(paragraphs[1].contains("XTEST"));
    EXPECT_TRUE(paragraphs[2].contains("Ctrl+V"));
    EXPECT_EQ(buttonTexts(box), QStringList{"OK"});
    button(box, "OK")->click();
    // Recorded in the preferences, which is what keeps later starts from explaining again.
    EXPECT_TRUE(prefs().didExplainPasting());

    // A refused paste offers it again, once per run.
    emit services().pasteUnavailable();
    ASSERT_TRUE(dialog());
    model().openDialog()->accept();
    QCoreApplication::processEvents();
    // A second refusal in the same run opens nothing, since the explanation was already offered
    // once.
    emit services().pasteUnavailable();
    QCoreApplication::processEvents();
    EXPECT_FALSE(model().openDialog());

    // The next start does not explain by itself.
    app.reset();
    launch();
    // Twice the delay after which a first launch would show the explanation, so its absence is not
    // just a matter of waiting too little.
    QTest::qWait(2 * AppDelegate::explanationDelay.count());
    EXPECT_FALSE(model().openDialog());
}

TEST_F(AppModelTest, TheDataFolderIsShownInTheFileManager) {
    launch();
    model().revealDataFolder();
    // The fake launcher records each list of paths it was asked to show; one call with only the
    // data folder is expected.
    const auto& shown = static_cast<FakeLauncher&>(*desktop.launcher).shown;
    EXPECT_EQ(shown, std::vector<std::vector<fs::path>>{{dataDir()}});
}

TEST_F(AppModelTest, PasteSupportIsPolled) {
    launch();
    FakeScheduler clock;
    AppModel watched(services(), prefs(), keys(), launcher(), clock, autostart(), true);
    QSignalSpy changed(&watched, &AppModel::canPasteChanged);
    EXPECT_TRUE(watched.canPaste());
    keys().available = false;
    // One poll interval after support disappears, the model has read it again and reports it.
    clock.advance(AppModel::pastePollInterval);
    EXPECT_FALSE(watched.canPaste());
    clock.advance(AppModel::pastePollInterval);
    // The second interval finds no further change, so it sends no second signal.
    EXPECT_EQ(changed.count(), 1) << "told on a change only";
}

} // namespace
} // namespace hollowmere
