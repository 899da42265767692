// The open panel against the fake desktop: the key table, showing and hiding, step paste.
#include "app/panel/PanelController.hpp"

#include "app/panel/PanelFooter.hpp"
#include "app/panel/PanelView.hpp"
#include "app/panel/PanelViewModel.hpp"
#include "app/panel/PanelWindow.hpp"
#include "app/panel/PreviewPane.hpp"
#include "app/panel/SearchModeBadge.hpp"
#include "app/panel/TextPreviewPage.hpp"
#include "app/platform/KeyPositions.hpp"
#include "app/platform/fake/FakeKeyboardCapture.hpp"
#include "app/platform/fake/FakeWindowManager.hpp"
#include "app/widgets/PanelTheme.hpp"
#include "tests/app/panel/PanelTestSupport.hpp"
#include "tests/app/support/LaunchedApp.hpp"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace hollowmere {
namespace {

using test::waitUntil;

// Window 77 of a process other than this test, so the panel treats it as another application's
// window and returns the focus to it.
constexpr std::int64_t targetPid = 4242;
const AppWindow target{77, targetPid, "org.example.Editor"};

// The X11 key code of a key position.
std::uint32_t scanOf(std::uint32_t position) {
    // The optional is dereferenced unchecked, so only positions that have an X11 code may be
    // passed.
    return *KeyPositions::x11KeyCode(position);
}

// The application on the fake desktop, with the window "target" in front.
class Session : public test::LaunchedApp {
  public:
    // The front window is set before start(), so the panel finds it there when it opens.
    Session() {
        activeWindow().setCurrent(target);
        EXPECT_EQ(start(), AppDelegate::Launch::running);
    }

    PanelController& panel() { return *app->panel(); }
    PanelViewModel& model() { return panel().model(); }
    FakeActiveWindow& activeWindow() { return windows(); }
    // Sessions run on the fake desktop, whose keyboard capture is a FakeKeyboardCapture.
    FakeKeyboardCapture& capture() {
        return static_cast<FakeKeyboardCapture&>(*desktop.keyboardCapture);
    }
    QLineEdit& field() { return *panel().window().searchField(); }

    // Entries "entry 1" (oldest) to "entry n" through a second connection to the history.
    void fill(int count, const std::function<ClipPayload(int)>& make = {}) {
        // Opens a second HistoryStore on the app's data folder. Stamps start 100 seconds back and
        // rise by one per entry, so with count 3 "entry 3" is newest and takes row 0.
        HistoryStore store(dir / "data" / "Hollowmere");
        std::int64_t now = HistoryStore::nowMillis() - 100'000;
        for (int i = 1; i <= count; ++i)
            store.insertOrTouch(make ? make(i)
                                     : ClipPayload::fromText("entry " + std::to_string(i)),
                                std::nullopt, ++now);
    }
    // Returns once the model is no longer pending and either has no rows or has a preview, so keys
    // pressed afterwards act on a loaded list.
    bool open() {
        panel().show();
        return waitUntil(
            [&] { return !model().pending() && (model().rows().empty() || model().preview()); });
    }
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
               std::uint32_t scanCode = 0, const QString& text = {}) {
        // Sends to the window handle rather than the field, so the key takes Qt's usual route to
        // the focused widget.
        QWindow* window = panel().window().windowHandle();
        QKeyEvent down(QEvent::KeyPress, key, modifiers, scanCode, 0, 0, text);
        QCoreApplication::sendEvent(window, &down);
        QKeyEvent up(QEvent::KeyRelease, key, modifiers, scanCode, 0, 0, text);
        QCoreApplication::sendEvent(window, &up);
        // Lets queued reactions to the key run before the caller checks.
        QCoreApplication::processEvents();
    }
    // The text this process put on the clipboard since `writes` were made.
    QString writtenSince(int writes) {
        // Compares the write count so that an earlier write with the same text is not taken for a
        // new one. After one paste, pass 1: only a later write, raising the count to 2, yields
        // text.
        const QMimeData* data = clipboard().written();
        return data && clipboard().writeCount() > writes ? data->text() : QString();
    }
    std::string selectedText() {
        const ClipItem* item = model().selectedItem();
        // Empty when no row is selected.
        return item ? item->preview : std::string();
    }
};

TEST(PanelControllerTest, TheKeyTable) {
    // Each case on a fresh history whose rows are, newest first: "https://example.org/page",
    // "entry 11", ..., "entry 1".
    struct Case {
        const char* what;
        int key;
        Qt::KeyboardModifiers modifiers;
        std::uint32_t scanCode;
        // Before the key: the selected row and the field's text (the cursor at its end).
        std::int64_t selected = 0;
        const char* fieldText = "";
        // Polled by the loop until it returns true or five seconds pass. Effects that wait on
        // their own return once their condition holds.
        std::function<bool(Session&)> effect;
        // The event's text, for keys that type a character into the field.
        QString text = {};
        // The field's text is selected before the key.
        bool selectField = false;
    };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers alt = Qt::AltModifier;
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    auto hidden = [](Session& t) { return !t.panel().isVisible(); };
    auto selected = [](std::int64_t row) {
        return [row](Session& t) { return t.model().selectedIndex() == row; };
    };
    // Needs both a clipboard write of the text and a posted key; the posted key tells a paste
    // apart from a plain copy.
    auto pasted = [](const char* text) {
        return [text](Session& t) {
            return waitUntil([&] { return t.writtenSince(0) == text && !t.keys().posted.empty(); });
        };
    };
    const Case cases[] = {
        {"Ctrl+2 pastes the second row", Qt::Key_2, ctrl, scanOf(0x13), 0, "", pasted("entry 11")},
        {"Ctrl+keypad 3 pastes the third", Qt::Key_3, ctrl | Qt::KeypadModifier, scanOf(85), 0, "",
         pasted("entry 10")},
        // With Num Lock off the keypad's 2 is Down: Ctrl+Down, not row 2.
        {"Ctrl+keypad Down goes to the last row", Qt::Key_Down, ctrl | Qt::KeypadModifier,
         scanOf(84), 2, "",
         [](Session& t) {
             // From row 2, Ctrl with the keypad's Down lands on row 11, the last of twelve, and
             // posts no key.
             return t.model().selectedIndex() == 11 && t.panel().isVisible() &&
                    t.keys().posted.empty();
         }},
        {"keypad Up moves up", Qt::Key_Up, Qt::KeypadModifier, scanOf(88), 3, "", selected(2)},
        {"Alt+keypad Down collects no digit", Qt::Key_Down, alt | Qt::KeypadModifier, scanOf(84), 0,
         "", [](Session& t) { return t.model().stepDigits().empty() && t.panel().isVisible(); }},
        {"Alt+keypad 2 collects a digit", Qt::Key_2, alt | Qt::KeypadModifier, scanOf(84), 0, "",
         [](Session& t) { return t.model().stepDigits() == std::vector<int>{2}; }},
        {"Ctrl+1 pastes the top row whatever is selected", Qt::Key_1, ctrl, scanOf(0x12), 4, "",
         pasted("https://example.org/page")},
        {"Enter pastes the selected row", Qt::Key_Return, none, 0, 2, "", pasted("entry 10")},
        {"keypad Enter too", Qt::Key_Enter, Qt::KeypadModifier, 0, 1, "", pasted("entry 11")},
        {"Ctrl+C copies without pasting", Qt::Key_C, ctrl, scanOf(0x08), 1, "",
         [](Session& t) {
             // Unlike a paste, the copy hides the panel but posts no key.
             return waitUntil([&] { return t.writtenSince(0) == "entry 11"; }) &&
                    !t.panel().isVisible() && t.keys().posted.empty();
         }},
        {"Ctrl+C on a Cyrillic layout, by the key's position", 0x0441, ctrl, scanOf(0x08), 2, "",
         [](Session& t) { return waitUntil([&] { return t.writtenSince(0) == "entry 10"; }); }},
        {"Ctrl+O opens a link", Qt::Key_O, ctrl, scanOf(0x1F), 0, "",
         [](Session& t) {
             // Row 0 holds the link, so that is the URL handed to the launcher.
             return waitUntil([&] { return !t.launcher().opened.empty(); }) &&
                    t.launcher().opened.back() == QUrl("https://example.org/page") &&
                    !t.panel().isVisible();
         }},
        {"Ctrl+O on a plain text does nothing", Qt::Key_O, ctrl, scanOf(0x1F), 1, "",
         [](Session& t) {
             // A condition that never holds makes this a 100 ms pause with events processed,
             // giving any launch time to show up before the checks.
             test::waitUntil([] { return false; }, std::chrono::milliseconds(100));
             return t.launcher().opened.empty() && t.panel().isVisible();
         }},
        {"Ctrl+N moves down", Qt::Key_N, ctrl, scanOf(0x2D), 3, "", selected(4)},
        {"Ctrl+P moves up", Qt::Key_P, ctrl, scanOf(0x23), 3, "", selected(2)},
        {"Down", Qt::Key_Down, none, 0, 0, "", selected(1)},
        {"Up on the first row stays", Qt::Key_Up, none, 0, 0, "", selected(0)},
        {"Page Down moves by eight", Qt::Key_PageDown, none, 0, 1, "", selected(9)},
        {"Page Up with Shift too", Qt::Key_PageUp, Qt::ShiftModifier, 0, 3, "", selected(0)},
        {"Ctrl+End goes to the last row", Qt::Key_End, ctrl, 0, 2, "", selected(11)},
        {"Ctrl+Down too", Qt::Key_Down, ctrl, 0, 2, "", selected(11)},
        {"Ctrl+Home goes to the first row", Qt::Key_Home, ctrl, 0, 7, "", selected(0)},
        {"Ctrl+Up too", Qt::Key_Up, ctrl, 0, 7, "", selected(0)},
        {"Tab changes the search mode", Qt::Key_Tab, none, 0, 0, "",
         [](Session& t) { return t.model().mode() == SearchMode::words; }},
        {"Shift+Tab backwards", Qt::Key_Backtab, Qt::ShiftModifier, 0, 0, "",
         [](Session& t) { return t.model().mode() == SearchMode::caseSensitive; }},
        {"Shift+Delete deletes the selected entry", Qt::Key_Delete, Qt::ShiftModifier, 0, 1, "",
         [](Session& t) {
             // Deleting row 1 ("entry 11") leaves eleven rows and moves the selection to the next
             // one, "entry 10".
             return t.model().rows().size() == 11 && t.selectedText() == "entry 10";
         }},
        {"Shift+Delete with text selected in the field cuts it",
         Qt::Key_Delete,
         Qt::ShiftModifier,
         0,
         1,
         "entry",
         [](Session& t) {
             // The selected "entry" goes to the clipboard and the field empties, so the list
             // returns to all twelve rows and no entry is deleted.
             return t.field().text().isEmpty() && QGuiApplication::clipboard()->text() == "entry" &&
                    !t.model().searching() && t.model().rows().size() == 12;
         },
         {},
         true},
        {"Ctrl+Shift+P pins the selected row", Qt::Key_P, ctrl | Qt::ShiftModifier, scanOf(0x23), 2,
         "",
         [](Session& t) {
             // Settled before a second store reads the history, so it can see whether the pin was
             // stored.
             t.settle();
             HistoryStore store(t.dataDir());
             return t.model().rows()[2].pinned && store.isPinned(t.model().rows()[2].id) &&
                    t.model().selectedIndex() == 2 && t.panel().isVisible();
         }},
        {"Shift+Enter pastes the selected text", Qt::Key_Return, Qt::ShiftModifier, 0, 1, "",
         pasted("entry 11")},
        {"Esc closes", Qt::Key_Escape, none, 0, 0, "", hidden},
        {"Esc with a modifier too", Qt::Key_Escape, Qt::ShiftModifier, 0, 0, "", hidden},
        {"Alt+2 collects a step-paste digit", Qt::Key_2, alt, scanOf(0x13), 0, "",
         [](Session& t) { return t.model().stepDigits() == std::vector<int>{2}; }},
        {"a digit alone is typed", Qt::Key_3, none, scanOf(0x14), 0, "",
         [](Session& t) { return t.field().text() == "3" && t.panel().isVisible(); }, "3"},
        {"Shift+3 is typed", Qt::Key_NumberSign, Qt::ShiftModifier, scanOf(0x14), 0, "",
         [](Session& t) { return t.field().text() == "#"; }, "#"},
        {"Backspace in an empty field does nothing", Qt::Key_Backspace, none, 0, 1, "",
         [](Session& t) {
             // No entry is deleted and the selection stays on row 1.
             return t.model().rows().size() == 12 && t.model().selectedIndex() == 1;
         }},
        {"Backspace elsewhere edits the field", Qt::Key_Backspace, none, 0, 0, "entry",
         [](Session& t) { return t.field().text() == "entr"; }},
        {"Ctrl+Backspace deletes the field's word", Qt::Key_Backspace, ctrl, 0, 0, "entry 1",
         [](Session& t) { return t.field().text() == "entry "; }},
        {"the global shortcut closes the open panel", Qt::Key_V, ctrl | alt, scanOf(0x09), 0, "",
         hidden},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh session per case, so no case's state carries into the next.
        Session t;
        // Entry 12, the newest, is the link at row 0.
        t.fill(12, [](int i) {
            if (i == 12)
                return ClipPayload::fromText("https://example.org/page");
            return ClipPayload::fromText("entry " + std::to_string(i));
        });
        ASSERT_TRUE(t.open());
        const std::string text = c.fieldText;
        if (!text.empty()) {
            t.field().setText(QString::fromStdString(text));
            // Waits for the query to reach the model and for the list to be reset at least twice,
            // so the selection set next falls on the filtered rows.
            ASSERT_TRUE(
                waitUntil([&] { return t.model().query() == text && t.model().listReset() >= 2; }));
        }
        // Set only after opening and any search have finished.
        t.model().setSelectedIndex(c.selected);
        if (c.selectField)
            t.field().selectAll();
        t.press(c.key, c.modifiers, c.scanCode, c.text);
        EXPECT_TRUE(waitUntil([&] { return c.effect(t); }, std::chrono::seconds(5)));
    }
}

TEST(PanelControllerTest, StepPasteArmsOnAltsReleaseAndEndsWithThePanel) {
    Session t;
    t.fill(4);
    ASSERT_TRUE(t.open());
    // While this is set, Alt counts as held, so the digits stay collected and nothing is pasted.
    t.keys().held = Hotkey::optionKey;
    t.press(Qt::Key_1, Qt::AltModifier, scanOf(0x12));
    t.press(Qt::Key_3, Qt::AltModifier, scanOf(0x14));
    EXPECT_EQ(t.model().stepDigits(), (std::vector<int>{1, 3}));
    // Still held: the poll waits.
    test::waitUntil([] { return false; }, std::chrono::milliseconds(120));
    EXPECT_TRUE(t.panel().isVisible());

    // Releasing Alt arms the step paste and closes the panel.
    t.keys().held = 0;
    ASSERT_TRUE(waitUntil([&] { return !t.panel().isVisible(); }));
    EXPECT_TRUE(t.stepPaste().queue().isArmed());
    EXPECT_EQ(t.stepPaste().queue().remaining(), 2u);
    // The first text written is "entry 4", the newest of the four entries.
    EXPECT_TRUE(waitUntil([&] { return t.writtenSince(0) == "entry 4"; }));

    // Opening the panel again abandons it.
    ASSERT_TRUE(t.open());
    // Reopening disarms the queue.
    EXPECT_FALSE(t.stepPaste().queue().isArmed());

    // Closing it while digits are collected drops them.
    t.keys().held = Hotkey::optionKey;
    // A digit is collected and the panel hidden at once; hiding drops it from both the queue and
    // the model.
    t.press(Qt::Key_2, Qt::AltModifier, scanOf(0x13));
    t.panel().hide();
    EXPECT_TRUE(t.stepPaste().queue().collected().empty());
    EXPECT_TRUE(t.model().stepDigits().empty());
}

TEST(PanelControllerTest, ShowingTakesTheKeyboardOverTheWindowInFrontAndHidingGivesBoth) {
    Session t;
    t.fill(2);
    // The shortcut's key is still down for two tries.
    t.capture().answers = {KeyboardCapture::Result::busy, KeyboardCapture::Result::busy};
    ASSERT_TRUE(t.open());
    EXPECT_EQ(t.panel().previousWindow(), target);
    // The capture succeeds once the fake's busy answers run out.
    ASSERT_TRUE(waitUntil([&] { return t.capture().holder != nullptr; }));
    // Two busy answers, then a third try that takes the keyboard: three attempts in all.
    EXPECT_EQ(t.capture().attempts, 3);
    auto& manager = static_cast<FakeWindowManager&>(*t.desktop.windowManager);
    // The window manager is asked once to keep the panel above.
    EXPECT_EQ(manager.keptAbove.size(), 1u);

    // The panel itself is the window in front; Esc hands the focus back.
    t.activeWindow().setCurrent(AppWindow{88, QCoreApplication::applicationPid(), "hollowmere"});
    t.press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !t.panel().isVisible(); }));
    EXPECT_EQ(t.capture().holder, nullptr);
    ASSERT_FALSE(t.activeWindow().activations().empty());
    // The focus goes to the window recorded at opening, not to the panel's window that is in front
    // now.
    EXPECT_EQ(t.activeWindow().activations().back(), target);
}

TEST(PanelControllerTest, EscGivesTheFocusBackToTheWindowThatWasInFront) {
    const AppWindow ownSettings{99, QCoreApplication::applicationPid(), "hollowmere"};
    // ownSettings belongs to this process. It is also given the focus back when it was in front at
    // opening.
    for (const AppWindow& front : {target, ownSettings}) {
        SCOPED_TRACE(front.windowId);
        Session t;
        t.fill(2);
        t.activeWindow().setCurrent(front);
        ASSERT_TRUE(t.open());
        // Window 88 of this process is in front as the panel when Esc is pressed.
        t.activeWindow().setCurrent(
            AppWindow{88, QCoreApplication::applicationPid(), "hollowmere"});
        t.press(Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return !t.panel().isVisible(); }));
        ASSERT_FALSE(t.activeWindow().activations().empty());
        EXPECT_EQ(t.activeWindow().activations().back(), front);
    }
}

TEST(PanelControllerTest, AnOpenPanelShowsANewCopyAndCtrl1PastesIt) {
    // Whether the user chose a row before the copy came, and the row selected afterwards.
    struct Case {
        const char* what;
        std::int64_t chosen; // -1: none chosen
        const char* selectedAfter;
    };
    const Case cases[] = {
        {"untouched, the new copy is selected", -1, "a fresh copy"},
        {"a chosen row stays chosen", 2, "entry 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session t;
        t.fill(3);
        ASSERT_TRUE(t.open());
        // Before the copy the rows are "entry 3", "entry 2", "entry 1". Choosing row 2 picks
        // "entry 1", which stays selected after the copy pushes it to row 3.
        if (c.chosen >= 0)
            t.model().setSelectedIndex(c.chosen);
        // A copy made by another application, in plain text only.
        t.clipboard().setForeign({{"text/plain", "a fresh copy"}});
        ASSERT_TRUE(waitUntil([&] {
            return !t.model().searching() && t.model().rows().size() == 4 &&
                   t.model().rows().front().preview == "a fresh copy";
        }));
        EXPECT_EQ(t.selectedText(), c.selectedAfter);
        // Ctrl+1 pastes the top row, the new copy, whichever row is selected.
        t.press(Qt::Key_1, Qt::ControlModifier, scanOf(0x12));
        EXPECT_TRUE(waitUntil([&] { return t.writtenSince(0) == "a fresh copy"; }));
        EXPECT_FALSE(t.panel().isVisible());
    }
}

// What the accessibility layer reads; the events it sends when these change reach a screen
// reader only through the desktop's accessibility bus (the accessibility end-to-end test).
TEST(PanelControllerTest, AScreenReaderReadsTheSelectedRowAndThePanelsStates) {
    Session t;
    t.fill(3);
    ASSERT_TRUE(t.open());
    PanelWindow& window = t.panel().window();
    QListView& list = *window.view()->list();
    QAccessibleInterface* listIface = QAccessible::queryAccessibleInterface(&list);
    ASSERT_NE(listIface, nullptr);
    // The list must offer the table interface, whose selected cells are read below.
    ASSERT_NE(listIface->tableInterface(), nullptr);
    // The names of the selected cells, as a screen reader reads them.
    auto selectedNames = [&] {
        QStringList names;
        for (QAccessibleInterface* cell : listIface->tableInterface()->selectedCells())
            names << cell->text(QAccessible::Name);
        return names;
    };
    // The row Enter pastes is the one selected, and its name says what and where it is.
    EXPECT_EQ(selectedNames(), QStringList{"Text, entry 3, 1 of 3"});
    // Row 2 is the oldest of the three entries.
    EXPECT_EQ(listIface->child(2)->text(QAccessible::Name), "Text, entry 1, 3 of 3");
    // Down moves both the model's and the view's selection, while the focus stays in the field.
    t.press(Qt::Key_Down);
    EXPECT_EQ(selectedNames(), QStringList{"Text, entry 2, 2 of 3"});
    EXPECT_EQ(list.currentIndex().row(), 1);
    EXPECT_TRUE(t.field().hasFocus()) << "the search field keeps the keys";
    // A new first page puts the selection back on the model's row.
    t.field().setText("entry");
    // After the search ends, exactly one cell is selected, and it is the model's selected row.
    ASSERT_TRUE(waitUntil([&] { return !t.model().searching(); }));
    EXPECT_EQ(selectedNames().size(), 1);
    EXPECT_EQ(list.currentIndex().row(), static_cast<int>(t.model().selectedIndex()));

    // The badge is a text that says the mode, or the invalid pattern.
    SearchModeBadge& badge = *window.badge();
    QAccessibleInterface* badgeIface = QAccessible::queryAccessibleInterface(&badge);
    EXPECT_EQ(badgeIface->role(), QAccessible::StaticText);
    EXPECT_EQ(badgeIface->text(QAccessible::Name), "Search mode: Fuzzy");
    // Each Tab steps to the next mode: Fuzzy, then Whole words, then regex.
    t.press(Qt::Key_Tab);
    EXPECT_EQ(badgeIface->text(QAccessible::Name), "Search mode: Whole words");
    t.press(Qt::Key_Tab);
    ASSERT_EQ(t.model().mode(), SearchMode::regex);
    // In regex mode "(" is an invalid pattern.
    t.field().setText("(");
    ASSERT_TRUE(waitUntil([&] { return t.model().invalidPattern(); }));
    EXPECT_EQ(badgeIface->text(QAccessible::Name), "Invalid pattern");

    // The footer is a status bar whose text is every hint, or the step-paste digits.
    PanelFooter& footer = *window.view()->footer();
    QAccessibleInterface* footerIface = QAccessible::queryAccessibleInterface(&footer);
    EXPECT_EQ(footerIface->role(), QAccessible::StatusBar);
    EXPECT_TRUE(footerIface->text(QAccessible::Name).contains("Esc close"))
        << footerIface->text(QAccessible::Name).toStdString();
    // The footer's name follows the step digits without waiting.
    t.model().setStepDigits({1, 3});
    EXPECT_TRUE(footerIface->text(QAccessible::Name).startsWith("Step paste: 1 \u2192 3"));
}

TEST(PanelControllerTest, TheModeBadgeTakesClicksOnlyWhereItDraws) {
    Session t;
    t.fill(2);
    ASSERT_TRUE(t.open());
    PanelWindow& window = t.panel().window();
    SearchModeBadge& badge = *window.badge();
    auto takes = [&](QPointF point) {
        // A point counts as taken when the window's hit test there returns the badge. Elsewhere,
        // clicks reach what lies beneath.
        return window.childAt(badge.mapTo(&window, point.toPoint())) == &badge;
    };
    // Its box reaches over the field's right end and the top of the preview.
    EXPECT_TRUE(takes(badge.modePill().center()));
    // Corners of the box, outside the pill.
    EXPECT_FALSE(takes(QPointF(4, 4)));
    EXPECT_FALSE(takes(QPointF(badge.width() - 4, badge.height() - 4)));
    // A mode change shows the mode's name below the pill, which then takes clicks too.
    t.press(Qt::Key_Tab);
    // Right after the change, the label is showing.
    ASSERT_GT(badge.labelOpacity(), 0);
    EXPECT_TRUE(takes(QPointF(badge.width() - 12, badge.modePill().bottom() + 14)));
    ASSERT_TRUE(waitUntil([&] { return badge.labelOpacity() == 0; }, std::chrono::seconds(5)));
    // Once the label has faded to zero opacity, its area stops taking clicks.
    EXPECT_FALSE(takes(QPointF(badge.width() - 12, badge.modePill().bottom() + 14)));
}

TEST(PanelControllerTest, AClosedPanelKeepsNoPreview) {
    Session t;
    t.fill(2, [](int i) {
        // Entry i is 200 000 copies of the letter 'a' + i, so entry 1 is "bbb…" and entry 2 is
        // "ccc…". Entry 2 is newest, so a reopened panel previews "ccc…".
        return ClipPayload::fromText(std::string(200'000, static_cast<char>('a' + i)));
    });
    ASSERT_TRUE(t.open());
    PreviewPane& pane = *t.panel().window().view()->previewPane();
    ASSERT_TRUE(waitUntil([&] { return !pane.textPage()->shownText().isEmpty(); }));
    t.panel().hide();
    // Hiding drops the model's preview and empties the text page at once.
    EXPECT_EQ(t.model().preview(), nullptr);
    EXPECT_TRUE(pane.textPage()->shownText().isEmpty());
    // The next opening reads it again.
    ASSERT_TRUE(t.open());
    EXPECT_TRUE(waitUntil([&] { return pane.textPage()->shownText().startsWith("ccc"); }));
}

TEST(PanelControllerTest, ItOpensOnTheScreenRaisedAboveTheMiddleAndKeepsItsSize) {
    Session reopened;
    // A width of 100 000 exceeds any screen, which forces the clamp.
    reopened.app->prefs().settings().setValue(PanelController::sizeKey, QSize(100000, 700));
    ASSERT_TRUE(reopened.open());
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame = reopened.panel().window().geometry();
    // Never larger than the screen less 40 pixels.
    EXPECT_EQ(frame.width(), area.width() - 40);
    // Centred across, and above the middle down.
    EXPECT_EQ(frame.center().x(), area.center().x());
    EXPECT_LT(frame.center().y(), area.center().y());

    // Resizing and then hiding stores the new size under the same key.
    reopened.panel().window().resize(600, 400);
    reopened.panel().hide();
    EXPECT_EQ(reopened.app->prefs().settings().value(PanelController::sizeKey).toSize(),
              QSize(600, 400));
}

TEST(PanelControllerTest, WhereTheCompositorMayTileItThePanelKeepsOneSizeWhileShown) {
    Session t;
    // Makes the fake window manager report a compositor that may tile.
    static_cast<FakeWindowManager&>(*t.desktop.windowManager).tiling = true;
    t.app->prefs().settings().setValue(PanelController::sizeKey, QSize(600, 400));
    ASSERT_TRUE(t.open());
    QWidget& window = t.panel().window();
    EXPECT_EQ(window.size(), QSize(600, 400));
    // Equal minimum and maximum sizes pin the window, so tiling cannot resize it.
    EXPECT_EQ(window.minimumSize(), window.maximumSize());

    // A size stored meanwhile is still taken at the next opening.
    t.panel().hide();
    t.app->prefs().settings().setValue(PanelController::sizeKey, QSize(700, 500));
    ASSERT_TRUE(t.open());
    // The size stored while closed is applied and pinned again.
    EXPECT_EQ(window.size(), QSize(700, 500));
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
}

TEST(PanelControllerTest, ItClosesWhenAnotherApplicationComesToTheFront) {
    Session t;
    t.fill(1);
    ASSERT_TRUE(t.open());
    ASSERT_TRUE(waitUntil([&] { return t.panel().window().isActiveWindow(); }));
    // Our own windows do not count.
    t.activeWindow().setCurrent(AppWindow{5, QCoreApplication::applicationPid(), "hollowmere"});
    // A window of this process in front leaves the panel open.
    EXPECT_TRUE(t.panel().isVisible());
    t.activeWindow().setCurrent(AppWindow{6, 9999, "other"});
    // A window of another process closes it, with no wait.
    EXPECT_FALSE(t.panel().isVisible());
}

TEST(PanelControllerTest, ALossOfFocusIsBelievedOnlyOnceItLastsWhileThePanelIsInFront) {
    Session t;
    t.fill(1);
    ASSERT_TRUE(t.open());
    QWidget& window = t.panel().window();
    ASSERT_TRUE(waitUntil([&] { return window.isActiveWindow(); }));
    // The window manager still has the panel in front, as while a key grab moves the focus.
    t.activeWindow().setCurrent(AppWindow{static_cast<std::uint64_t>(window.winId()),
                                          QCoreApplication::applicationPid(), "hollowmere"});
    QWidget other;
    other.show();

    // Back before it was looked at again: the panel stays.
    other.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return !window.isActiveWindow(); }));
    window.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return window.isActiveWindow(); }));
    // Twice the recheck interval, so a recheck after the return finds the panel active again.
    QTest::qWait(static_cast<int>(2 * PanelController::focusLossRecheck.count()));
    EXPECT_TRUE(t.panel().isVisible());

    // Gone for good: the panel closes.
    other.activateWindow();
    EXPECT_TRUE(waitUntil([&] { return !t.panel().isVisible(); }));
}

TEST(PanelControllerTest, APasteThatCanOnlyCopyAsksForTheExplanationOncePerRun) {
    Session t;
    t.fill(2);
    // With key posting unavailable, a paste can only copy.
    t.keys().available = false;
    QSignalSpy explanations(&t.panel(), &PanelController::pasteExplanationWanted);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(t.open());
        t.press(Qt::Key_Return);
        // Each round's write raises the count by one, so round i needs a write beyond the first i.
        ASSERT_TRUE(waitUntil([&] { return t.writtenSince(i) == "entry 2"; }));
    }
    ASSERT_TRUE(waitUntil([&] { return explanations.count() >= 1; }));
    test::waitUntil([] { return false; }, std::chrono::milliseconds(100));
    // Two pastes, but the explanation is asked for once.
    EXPECT_EQ(explanations.count(), 1);
    EXPECT_TRUE(t.keys().posted.empty());
}

TEST(PanelControllerTest, TheTintIsSeeThroughOnlyWithACompositorAndNoHighContrast) {
    Session t;
    auto& manager = static_cast<FakeWindowManager&>(*t.desktop.windowManager);
    PanelWindow& window = t.panel().window();
    t.app->prefs().setPanelOpacity(0.9);
    ASSERT_TRUE(t.open());
    // Without a compositor, the tint is opaque whatever opacity is set.
    EXPECT_DOUBLE_EQ(window.tintAlpha(), 1.0);
    t.panel().hide();
    manager.compositing = true;
    ASSERT_TRUE(t.open());
    EXPECT_DOUBLE_EQ(window.tintAlpha(), 0.9);
    t.app->prefs().setPanelOpacity(7);
    // An opacity above 1 gives an opaque tint.
    EXPECT_DOUBLE_EQ(window.tintAlpha(), 1.0);

    // Never so see-through that secondary text drops under 4.5:1 over the worst backdrop.
    t.app->prefs().setPanelOpacity(0.1);
    const double floor = PanelTheme::legibleTintAlpha(window.palette());
    EXPECT_GT(floor, 0.1);
    // An opacity of 0.1 is raised to the floor the theme computes from the palette.
    EXPECT_DOUBLE_EQ(window.tintAlpha(), floor);

    // The desktop asks for high contrast: opaque, from the next opening on.
    t.panel().hide();
    // The variable is read when the panel opens, so it only takes effect after a hide and a
    // reopen. "0" counts as not asking.
    qputenv("HOLLOWMERE_HIGH_CONTRAST", "1");
    ASSERT_TRUE(t.open());
    EXPECT_DOUBLE_EQ(window.tintAlpha(), 1.0);
    t.panel().hide();
    qputenv("HOLLOWMERE_HIGH_CONTRAST", "0");
    ASSERT_TRUE(t.open());
    EXPECT_DOUBLE_EQ(window.tintAlpha(), floor);
    // Unset so that later tests start without it.
    qunsetenv("HOLLOWMERE_HIGH_CONTRAST");
}

TEST(PanelControllerTest, ItFollowsAChangeOfTheDesktopsTheme) {
    Session t;
    t.fill(2);
    ASSERT_TRUE(t.open());
    const QPalette before = QApplication::palette();
    QPalette dark = before;
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::Text, QColor(0xF0, 0xF0, 0xF0));
    dark.setColor(QPalette::Highlight, QColor(0xEC, 0x5E, 0x46));
    QApplication::setPalette(dark);
    // Lets the palette change reach the panel's widgets before they are read.
    QCoreApplication::processEvents();
    // The list and the search field draw with style sheets of their own: they too must follow.
    const QPalette list = t.panel().window().view()->list()->palette();
    EXPECT_EQ(list.color(QPalette::Text), QColor(0xF0, 0xF0, 0xF0));
    EXPECT_EQ(list.color(QPalette::Highlight), QColor(0xEC, 0x5E, 0x46));
    EXPECT_EQ(t.field().palette().color(QPalette::Text), QColor(0xF0, 0xF0, 0xF0));
    // Restores the palette for later tests.
    QApplication::setPalette(before);
}

TEST(PanelControllerTest, AnOpenedImageGoesToAFolderOfTheUsersOwn) {
    Session t;
    // Points the runtime folder into the test's directory.
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString((t.dir / "runtime").string()));
    std::filesystem::create_directories(t.dir / "runtime");
    const Bytes png = test::pngOf(20, 10);
    t.fill(1, [&](int) { return test::imagePayload(png); });
    ASSERT_TRUE(t.open());
    // Ctrl+O on an image writes it to a file and opens that file's URL.
    t.press(Qt::Key_O, Qt::ControlModifier, scanOf(0x1F));
    ASSERT_TRUE(waitUntil([&] { return !t.launcher().opened.empty(); }));
    const std::filesystem::path file = t.launcher().opened.front().toLocalFile().toStdString();
    // Unset before the checks, so a failing check does not leave it set for later tests.
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(file.parent_path(), t.dir / "runtime" / "Hollowmere");
    EXPECT_EQ(file.filename().string().rfind("Hollowmere image ", 0), 0u);
    // Only the owner may read, write or enter the folder.
    EXPECT_EQ(std::filesystem::status(file.parent_path()).permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    std::ifstream in(file, std::ios::binary);
    // The file holds exactly the PNG bytes of the entry.
    EXPECT_EQ(Bytes((std::istreambuf_iterator<char>(in)), {}), png);
}

TEST(PanelControllerTest, RevealingShowsTheFilesOrTheNearestFolderLeft) {
    Session t;
    std::filesystem::create_directories(t.dir / "docs");
    test::writeFile(t.dir / "docs" / "kept.txt", "x");
    // Entry 2, the newest at row 0, names a file under folders that do not exist.
    t.fill(2, [&](int i) {
        return i == 1 ? ClipPayload::files({t.dir / "docs" / "kept.txt"})
                      : ClipPayload::files({t.dir / "docs" / "gone" / "deeper" / "lost.txt"});
    });
    ASSERT_TRUE(t.open());
    t.press(Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier, scanOf(0x03));
    ASSERT_TRUE(waitUntil([&] { return !t.launcher().opened.empty(); }));
    // The lost file has no folder of its own left, so the nearest existing folder, docs, is
    // opened.
    EXPECT_EQ(t.launcher().opened.front(),
              QUrl::fromLocalFile(QString::fromStdString((t.dir / "docs").string())));

    ASSERT_TRUE(t.open());
    t.model().setSelectedIndex(1);
    // Row 1 holds the kept file, which is shown in the file manager rather than opened.
    t.press(Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier, scanOf(0x03));
    ASSERT_TRUE(waitUntil([&] { return !t.launcher().shown.empty(); }));
    EXPECT_EQ(t.launcher().shown.front(),
              std::vector<std::filesystem::path>{t.dir / "docs" / "kept.txt"});
}

TEST(PanelControllerTest, CtrlZBringsBackADeletedEntryUntilThePanelCloses) {
    Session t;
    const Bytes png = test::pngOf(30, 20);
    // The image is entry 2, which sits at row 1.
    t.fill(3, [&](int i) {
        return i == 2 ? test::imagePayload(png)
                      : ClipPayload::fromText("entry " + std::to_string(i));
    });
    ASSERT_TRUE(t.open());
    t.model().setSelectedIndex(1);
    const ClipItem image = *t.model().selectedItem();
    ASSERT_EQ(image.kind, ClipKind::image);
    t.press(Qt::Key_Delete, Qt::ShiftModifier);
    // The row disappears at once, before the history confirms the deletion.
    ASSERT_EQ(t.model().rows().size(), 2u);
    // Right away, before the history has answered the deletion.
    t.press(Qt::Key_Z, Qt::ControlModifier, scanOf(0x06));
    ASSERT_TRUE(waitUntil([&] {
        return !t.model().searching() && t.model().rows().size() == 3 && t.model().selectedItem() &&
               t.model().selectedItem()->id == image.id;
    }));
    // Settled before another store reads the restored entry.
    t.settle();
    {
        HistoryStore store(t.dataDir());
        const auto payload = store.payload(image.id);
        ASSERT_TRUE(payload);
        // The entry comes back under its old id with its PNG intact.
        EXPECT_EQ(payload->png, png);
    }

    // Clearing the whole history takes the deletions kept for undo with it.
    t.press(Qt::Key_Delete, Qt::ShiftModifier);
    t.settle();
    // One deletion is kept for undo.
    ASSERT_EQ(t.model().undoCount(), 1u);
    QSignalSpy cleared(&t.services(), &AppServices::historyCleared);
    t.services().clearHistory();
    ASSERT_TRUE(waitUntil([&] { return cleared.count() == 1; }));
    // Clearing the history also empties the undo list.
    EXPECT_EQ(t.model().undoCount(), 0u);
    t.press(Qt::Key_Z, Qt::ControlModifier, scanOf(0x06));
    t.settle();
    // Ctrl+Z after the clear restores nothing.
    EXPECT_EQ(HistoryStore(t.dataDir()).count(), 0);
    t.fill(3);
    ASSERT_TRUE(t.open());

    // Deleted, then the panel closes: the entry is gone for good.
    t.press(Qt::Key_Delete, Qt::ShiftModifier);
    t.settle();
    EXPECT_EQ(t.model().undoCount(), 1u);
    t.panel().hide();
    // Hiding the panel drops the kept deletion.
    EXPECT_EQ(t.model().undoCount(), 0u);
    ASSERT_TRUE(t.open());
    // With nothing to take back, Ctrl+Z undoes typing in the field.
    t.field().insert(QStringLiteral("typed"));
    t.press(Qt::Key_Z, Qt::ControlModifier, scanOf(0x06));
    // With no deletion to take back, Ctrl+Z falls to the field's own undo.
    EXPECT_TRUE(t.field().text().isEmpty());
    t.settle();
    EXPECT_TRUE(waitUntil([&] { return !t.model().searching(); }));
    EXPECT_EQ(t.model().rows().size(), 2u);
    // Two of the three entries remain, in the model and in the store.
    EXPECT_EQ(HistoryStore(t.dataDir()).count(), 2);
}

TEST(PanelControllerTest, APlainPasteOffersOnlyTheTextAndAStepPasteEveryForm) {
    Session t;
    t.fill(1, [](int) {
        // One entry holding plain text plus RTF and HTML forms.
        return ClipPayload::fromText("bold words", Bytes{'{', '\\', 'r', 't', 'f', '}'},
                                     Bytes{'<', 'b', '>', 'b', 'o', 'l', 'd', '<', '/', 'b', '>'});
    });
    struct Case {
        const char* what;
        Qt::KeyboardModifiers modifiers;
        bool formatted;
    };
    for (const Case& c : {Case{"Enter: every form", Qt::NoModifier, true},
                          Case{"Shift+Enter: the plain text only", Qt::ShiftModifier, false}}) {
        SCOPED_TRACE(c.what);
        // The write count is taken before, so only this round's write is read.
        const int before = t.clipboard().writeCount();
        ASSERT_TRUE(t.open());
        t.press(Qt::Key_Return, c.modifiers);
        ASSERT_TRUE(waitUntil([&] { return t.writtenSince(before) == "bold words"; }));
        const QStringList formats = t.clipboard().written()->formats();
        EXPECT_EQ(formats.contains("text/html"), c.formatted) << formats.join(" ").toStdString();
        EXPECT_EQ(formats.contains("text/rtf"), c.formatted) << formats.join(" ").toStdString();
        // Settled between rounds, so the next round starts with the paste finished.
        t.settle();
    }
}

TEST(PanelControllerTest, TheRowMenuDoesWhatTheKeysDo) {
    // Rows, newest first: a link, a file, "entry 1".
    struct Case {
        const char* item;
        std::int64_t row;
        std::function<bool(Session&)> effect;
    };
    const Case cases[] = {
        {"Paste\tEnter", 2,
         [](Session& t) {
             // A paste needs both the write and a posted key.
             return waitUntil([&] { return t.writtenSince(0) == "entry 1"; }) &&
                    waitUntil([&] { return !t.keys().posted.empty(); });
         }},
        {"Paste as Plain Text\tShift+Enter", 0,
         [](Session& t) {
             return waitUntil([&] { return t.writtenSince(0) == "https://example.org/"; });
         }},
        {"Copy\tCtrl+C", 2,
         [](Session& t) {
             // A copy writes the text but posts no key.
             return waitUntil([&] { return t.writtenSince(0) == "entry 1"; }) &&
                    t.keys().posted.empty();
         }},
        {"Pin\tCtrl+Shift+P", 2, [](Session& t) { return t.model().rows()[2].pinned; }},
        {"Open\tCtrl+O", 0,
         [](Session& t) {
             return waitUntil([&] { return !t.launcher().opened.empty(); }) &&
                    t.launcher().opened.back() == QUrl("https://example.org/");
         }},
        {"Show in File Manager\tCtrl+Shift+F", 1,
         [](Session& t) { return waitUntil([&] { return !t.launcher().shown.empty(); }); }},
        {"Delete\tShift+Del", 2,
         [](Session& t) {
             t.settle();
             // The deletion reaches the history: two rows in the model and two entries in the
             // store.
             return t.model().rows().size() == 2 && HistoryStore(t.dataDir()).count() == 2;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        Session t;
        // The file exists, so the file row's menu offers showing it.
        test::writeFile(t.dir / "kept.txt", "x");
        // Newest first: the link at row 0, the file at row 1, "entry 1" at row 2.
        t.fill(3, [&](int i) {
            if (i == 3)
                return ClipPayload::fromText("https://example.org/");
            if (i == 2)
                return ClipPayload::files({t.dir / "kept.txt"});
            return ClipPayload::fromText("entry 1");
        });
        ASSERT_TRUE(t.open());
        // A right-click selects the row and opens its menu there.
        QListView* list = t.panel().window().view()->list();
        // The centre of the row's rectangle, in the view's coordinates as the signal carries them.
        const QRect row = list->visualRect(list->model()->index(static_cast<int>(c.row), 0));
        // Emitting the signal directly takes the same path as a right-click at that point.
        emit list->customContextMenuRequested(row.center());
        QMenu* menu = t.panel().rowMenu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(t.model().selectedIndex(), c.row);
        QAction* chosen = nullptr;
        // Actions are matched by their full text, with the shortcut after the tab included.
        for (QAction* action : menu->actions())
            if (action->text() == c.item)
                chosen = action;
        ASSERT_NE(chosen, nullptr);
        ASSERT_TRUE(chosen->isEnabled());
        chosen->trigger();
        menu->close();
        EXPECT_TRUE(waitUntil([&] { return c.effect(t); }, std::chrono::seconds(5)));
    }
}

TEST(PanelControllerTest, TheMenuKeyOpensTheSelectedRowsMenuWithWhatItAllows) {
    Session t;
    t.fill(2, [](int i) {
        // Entry 2, the newest at row 0, is an image; row 1 is plain text.
        return i == 1 ? ClipPayload::fromText("plain") : test::imagePayload(test::pngOf(8, 8));
    });
    ASSERT_TRUE(t.open());
    auto enabled = [&] {
        std::map<QString, bool> states;
        for (QAction* action : t.panel().rowMenu()->actions())
            if (!action->isSeparator())
                states[action->text().section('\t', 0, 0)] = action->isEnabled();
        return states;
    };
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        std::int64_t row;
        std::map<QString, bool> states;
    };
    // On the image row, plain-text paste is off and Open is on. On the text row, Open is off.
    // Neither row holds files, so Show in File Manager is off for both.
    const Case cases[] = {
        {Qt::Key_Menu,
         Qt::NoModifier,
         0,
         {{"Paste", true},
          {"Paste as Plain Text", false},
          {"Copy", true},
          {"Pin", true},
          {"Open", true},
          {"Show in File Manager", false},
          {"Delete", true}}},
        {Qt::Key_F10,
         Qt::ShiftModifier,
         1,
         {{"Paste", true},
          {"Paste as Plain Text", true},
          {"Copy", true},
          {"Pin", true},
          {"Open", false},
          {"Show in File Manager", false},
          {"Delete", true}}},
    };
    for (const Case& c : cases) {
        t.model().setSelectedIndex(c.row);
        // Both the Menu key and Shift+F10 open the selected row's menu.
        t.press(c.key, c.modifiers);
        ASSERT_TRUE(
            waitUntil([&] { return t.panel().rowMenu() && t.panel().rowMenu()->isVisible(); }));
        EXPECT_EQ(enabled(), c.states);
        t.panel().rowMenu()->close();
        // Waits for the menu to close before the next case opens it again.
        ASSERT_TRUE(waitUntil([&] { return !t.panel().rowMenu()->isVisible(); }));
    }
}

TEST(PanelControllerTest, KeysTypedRightAfterTheQueryActOnItsRows) {
    Session t;
    t.fill(30);
    ASSERT_TRUE(t.open());
    // No wait for the search: Down and Enter must act on the matches of "entry 1".
    t.field().setText(QStringLiteral("entry 1"));
    // The search is still running when the keys arrive.
    ASSERT_TRUE(t.model().searching());
    t.press(Qt::Key_Down);
    t.press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !t.writtenSince(0).isEmpty(); }));
    const QString pasted = t.writtenSince(0);
    // The second of the matches ("entry 1", "entry 10" to "entry 19"), whichever order they
    // rank in, and never a row of the list before the query.
    EXPECT_TRUE(pasted.startsWith("entry 1")) << pasted.toStdString();
    // Down moved the selection to row 1 of the matches.
    EXPECT_EQ(t.model().selectedIndex(), 1);
    EXPECT_EQ(t.model().query(), "entry 1");
}

} // namespace
} // namespace hollowmere
