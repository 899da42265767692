/*
 * Tests the tray menu, tooltip and icon of an application launched on the fake desktop, and also
 * the icon drawing on its own. The fixture launches in its constructor and opens the menu by
 * emitting aboutToShow. It finds items by their exact text and arms a step paste by writing
 * entries straight into the history store before feeding digits. Commands triggered from the menu
 * only take effect once the event loop turns, so the tests wait with qWaitFor instead of checking
 * at once.
 */
#include "app/tray/TrayController.hpp"

#include "app/base/HistoryWorker.hpp"
#include "app/panel/PanelController.hpp"
#include "app/settings/SettingsView.hpp"
#include "app/settings/SettingsWindowController.hpp"
#include "app/tray/TrayIcon.hpp"
#include "tests/app/support/LaunchedApp.hpp"

#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace hollowmere {
namespace {

// The tray item of the application launched on the fake desktop.
class TrayControllerTest : public ::testing::Test, public test::LaunchedApp {
  protected:
    // Every test starts from a running application; a launch that answers anything else marks the
    // test failed.
    TrayControllerTest() { EXPECT_EQ(start(), AppDelegate::Launch::running); }

    TrayController& tray() { return *app->tray(); }

    // The menu as it opens: its items' texts, "-" for a separator.
    std::vector<std::string> openMenu() {
        // Emitting the signal stands in for a host opening the menu; the menu is rebuilt on it, so
        // each call reads the current items.
        emit tray().menu().aboutToShow();
        std::vector<std::string> items;
        for (QAction* action : tray().menu().actions())
            items.push_back(action->isSeparator() ? "-" : action->text().toStdString());
        return items;
    }
    // Answers the first action whose text matches exactly, or nullptr when there is none.
    QAction* item(const QString& text) {
        for (QAction* action : tray().menu().actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }
    // A step paste of the first `count` of three entries, armed.
    void armStepPaste(int count) {
        // Writes straight into the store under the data directory, not through the clipboard; the
        // ids keep the insertion order one, two, three.
        HistoryStore stored(dir / "data" / "Hollowmere");
        std::vector<std::int64_t> ids;
        for (const char* text : {"one", "two", "three"})
            ids.push_back(stored
                              .insertOrTouch(ClipPayload::fromText(text), std::nullopt,
                                             HistoryStore::nowMillis())
                              .item.id);
        // For example, count 2 feeds digit(1) then digit(2), and the menu then offers "Cancel Step
        // Paste (2 left)".
        for (int digit = 1; digit <= count; ++digit)
            stepPaste().digit(digit);
        // An ASSERT here ends only this helper; the calling test goes on after it.
        ASSERT_TRUE(stepPaste().modifiersReleased(ids));
    }
};

TEST_F(TrayControllerTest, TheMenuHasItsItemsInOrder) {
    EXPECT_EQ(openMenu(),
              (std::vector<std::string>{"Open Hollowmere", "-", "Settings\u2026",
                                        "Clear History\u2026", "-", "Quit Hollowmere"}));
    EXPECT_EQ(item("Open Hollowmere")->shortcut().toString(QKeySequence::NativeText).toStdString(),
              "Ctrl+Alt+V");
    EXPECT_EQ(tray().toolTip().toStdString(), "Hollowmere");

    // Opened again unchanged, it keeps its items: a panel showing the menu over D-Bus clicks
    // the items it read before the opening.
    const QPointer<QAction> quit = item("Quit Hollowmere");
    openMenu();
    // The QPointer turns null if the action is deleted, so this shows that reopening an unchanged
    // menu kept the same action objects.
    EXPECT_TRUE(quit);
    EXPECT_EQ(item("Quit Hollowmere"), quit.data());

    // Rebuilt as it opens: what changed since shows without being announced.
    armStepPaste(2);
    // With the key synthesizer unavailable, the "Pasting Unavailable…" item appears. Together with
    // the armed step paste, the menu grows from 6 to 9 entries.
    keys().available = false;
    EXPECT_EQ(openMenu(),
              (std::vector<std::string>{"Open Hollowmere", "Cancel Step Paste (2 left)", "-",
                                        "Pasting Unavailable\u2026", "-", "Settings\u2026",
                                        "Clear History\u2026", "-", "Quit Hollowmere"}));
}

TEST_F(TrayControllerTest, OnlyAShortcutWithAPrintableKeyIsShown) {
    struct Case {
        Hotkey hotkey;
        std::string shown;
    };
    const Case cases[] = {
        {{31, Hotkey::cmdKey | Hotkey::shiftKey}, "Ctrl+Shift+O"},
        {{96, Hotkey::cmdKey}, ""}, // F5 has a name of its own
    };
    for (const Case& c : cases) {
        // The menu is reopened after each hotkey so that the item's shortcut is read afresh.
        app->prefs().setHotkey(c.hotkey);
        openMenu();
        EXPECT_EQ(
            item("Open Hollowmere")->shortcut().toString(QKeySequence::NativeText).toStdString(),
            c.shown);
    }
    // With no hotkey at all, the item carries no shortcut, not even an empty-text one.
    app->prefs().setHotkey(std::nullopt);
    openMenu();
    EXPECT_TRUE(item("Open Hollowmere")->shortcut().isEmpty());
}

TEST_F(TrayControllerTest, TheIconCountsDownAStepPaste) {
    const QImage plain = tray().icon().pixmap(22).toImage();
    armStepPaste(3);
    EXPECT_EQ(tray().shownCount(), 3);
    EXPECT_EQ(tray().toolTip().toStdString(), "Step paste: 3 left \u2014 press Ctrl+V");
    // The plain icon was captured before arming, so this compares a badged image against an
    // unbadged one pixel by pixel.
    EXPECT_NE(tray().icon().pixmap(22).toImage(), plain);

    // Collecting digits in the panel is no step paste yet.
    stepPaste().cancel();
    // After the cancel, a digit on its own only collects; without modifiersReleased nothing is
    // armed, so tray, tooltip and icon return to plain.
    stepPaste().digit(1);
    EXPECT_EQ(tray().shownCount(), 0);
    EXPECT_EQ(tray().toolTip().toStdString(), "Hollowmere");
    EXPECT_EQ(tray().icon().pixmap(22).toImage(), plain);
    // Six entries is the plain menu of the first test.
    EXPECT_EQ(openMenu().size(), 6u) << "no cancel item";
}

TEST_F(TrayControllerTest, APinnedSubmenuPastesThePinnedEntries) {
    std::vector<std::int64_t> ids;
    {
        HistoryStore stored(dataDir());
        for (const char* text : {"first line & more\nsecond line", "not pinned", "address"})
            ids.push_back(stored
                              .insertOrTouch(ClipPayload::fromText(text), std::nullopt,
                                             HistoryStore::nowMillis())
                              .item.id);
    }
    // The direct store is closed at the end of the block before the running application's services
    // pin the first and third entries.
    services().setPinned({ids[0], ids[2]}, true);
    auto pinnedMenu = [&]() -> QMenu* {
        emit tray().menu().aboutToShow();
        QAction* pinned = item("Pinned");
        return pinned ? pinned->menu() : nullptr;
    };
    // The submenu appears asynchronously, so each poll re-emits aboutToShow to rebuild the menu.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pinnedMenu() != nullptr; }));
    EXPECT_EQ(openMenu(), (std::vector<std::string>{"Open Hollowmere", "Pinned", "-",
                                                    "Settings\u2026", "Clear History\u2026", "-",
                                                    "Quit Hollowmere"}));
    // Newest first, as the preview has them, "&" not taken for a mnemonic.
    std::vector<std::string> texts;
    for (QAction* action : pinnedMenu()->actions())
        texts.push_back(action->text().toStdString());
    // "address" was inserted last and comes first. The "&" is doubled so Qt shows it literally,
    // and the newline becomes a space.
    EXPECT_EQ(texts, (std::vector<std::string>{"address", "first line && more second line"}));

    const int writes = clipboard().writeCount();
    // The last action is the older pinned entry; its full text, with the newline and single "&",
    // must reach the clipboard.
    pinnedMenu()->actions().back()->trigger();
    // The write happens later, so the test waits for the write counter to rise past its earlier
    // value.
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard().writeCount() > writes; }));
    EXPECT_EQ(clipboard().written()->text().toStdString(), "first line & more\nsecond line");

    // Unpinned everywhere, the submenu goes.
    services().setPinned({ids[0], ids[2]}, false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return pinnedMenu() == nullptr; }));
}

TEST_F(TrayControllerTest, TheCommandsRunOnceTheMenuHasClosed) {
    QSignalSpy panel(&tray(), &TrayController::panelRequested);
    QSignalSpy settings(&tray(), &TrayController::settingsRequested);
    armStepPaste(2);
    openMenu();
    ASSERT_TRUE(item("Cancel Step Paste (2 left)"));
    item("Cancel Step Paste (2 left)")->trigger();
    // Right after the trigger, the queue is still armed; the cancel runs only once the event loop
    // turns.
    EXPECT_TRUE(stepPaste().queue().isArmed());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stepPaste().queue().isArmed(); }));
    EXPECT_EQ(tray().shownCount(), 0);

    openMenu();
    item("Settings\u2026")->trigger();
    item("Open Hollowmere")->trigger();
    // Neither request is emitted synchronously by trigger().
    EXPECT_EQ(panel.count(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.count() == 1 && settings.count() == 1; }));
    EXPECT_TRUE(app->settings()->window()->isVisible());
    EXPECT_TRUE(app->panel()->isVisible()) << "shown, not toggled";
    // Triggering again while the panel is up must leave it visible, which the next check shows.
    item("Open Hollowmere")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.count() == 2; }));
    EXPECT_TRUE(app->panel()->isVisible());

    item("Clear History\u2026")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->model()->openDialog() != nullptr; }));
    // Only the opening of the question is checked; it is dismissed so no dialog stays open.
    app->model()->openDialog()->reject();
}

TEST(TrayIconTest, TheIconReadsOnLightAndDarkPanelsWhateverTheTheme) {
    // Pixels that stand out from the panel behind them: some colour channel differs a lot.
    const auto visiblePixels = [](const QImage& icon, QColor panel) {
        // The icon is composited onto the panel colour before measuring, so transparent pixels
        // take the panel's colour and never count.
        QImage shown(icon.size(), QImage::Format_RGB32);
        shown.fill(panel);
        QPainter(&shown).drawImage(0, 0, icon);
        int count = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                const QColor c = shown.pixelColor(x, y);
                const int difference =
                    std::max({std::abs(c.red() - panel.red()), std::abs(c.green() - panel.green()),
                              std::abs(c.blue() - panel.blue())});
                // For example, a black pixel on a white panel differs by 255 and counts, while a
                // 0x30 grey on a black panel differs by 48 and does not.
                count += difference >= 80 ? 1 : 0;
            }
        }
        return count;
    };
    const QColor panels[] = {QColor(0xFF, 0xFF, 0xFF), QColor(0xF6, 0xF5, 0xF4),
                             QColor(0x30, 0x30, 0x30), QColor(0x00, 0x00, 0x00)};
    for (bool dark : {false, true}) {
        for (const QColor& panel : panels) {
            for (int size : {16, 22, 48}) {
                // More than half of the pixels must stand out, e.g. over 242 of the 484 at size
                // 22.
                EXPECT_GT(visiblePixels(TrayIcon::draw(size, dark, 0), panel), size * size / 2)
                    << "dark theme " << dark << ", panel " << panel.name().toStdString()
                    << ", size " << size;
            }
        }
    }
}

TEST(TrayIconTest, TheBadgeShowsTheCountAndOnlyThePlainIconIsThemed) {
    const auto yellowPixels = [](const QImage& image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += (image.pixel(x, y) & 0xFFFFFF) == 0xF6C85C ? 1 : 0;
        return count;
    };
    for (bool dark : {false, true}) {
        for (int size : {16, 22, 48}) {
            EXPECT_EQ(yellowPixels(TrayIcon::draw(size, dark, 0)), 0);
            // At size 16, a badge needs more than 32 of the 256 pixels in that colour; the plain
            // icon has none.
            EXPECT_GT(yellowPixels(TrayIcon::draw(size, dark, 3)), size * size / 8) << size;
            // Different counts must draw different images.
            EXPECT_NE(TrayIcon::draw(size, dark, 3), TrayIcon::draw(size, dark, 4));
        }
        // A host that knows the themed name may draw that instead; with a count it must not,
        // or the badge would be lost.
        EXPECT_EQ(TrayIcon::icon(dark, 0).name(), TrayIcon::symbolicName());
        // With a count, the icon has no theme name, and its 22-pixel pixmap must match draw()
        // exactly once both are in the same format.
        EXPECT_TRUE(TrayIcon::icon(dark, 2).name().isEmpty());
        EXPECT_EQ(TrayIcon::icon(dark, 2).pixmap(22).toImage().convertToFormat(
                      QImage::Format_ARGB32_Premultiplied),
                  TrayIcon::draw(22, dark, 2));
    }
    EXPECT_TRUE(TrayIcon::symbolicName().endsWith(QStringLiteral("-symbolic")));
}

} // namespace
} // namespace hollowmere
