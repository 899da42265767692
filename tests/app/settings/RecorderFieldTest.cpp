// Recording the global shortcut by pressing it, against the fake desktop.
#include "app/settings/RecorderField.hpp"

#include "tests/app/support/LaunchedApp.hpp"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace hollowmere {
namespace {

// Key positions (Hotkey::keyCode).
constexpr std::uint32_t keyA = 0, keyV = 9, keyW = 13, keySpace = 49, keyBackspace = 51,
                        keyEscape = 53, keyDelete = 117;
// These names follow what a Linux keyboard shows. The Hotkey flag cmdKey is Ctrl, optionKey is Alt
// and controlKey is Super, the same mapping LaunchedApp::press uses to turn flags into Qt's
// Control, Alt and Meta modifiers.
constexpr std::uint32_t ctrl = Hotkey::cmdKey, shift = Hotkey::shiftKey, alt = Hotkey::optionKey,
                        super = Hotkey::controlKey;

// Each test gets a launched app and a bare window that holds only a RecorderField. `changes`
// collects every value the field reports through onChange, in order.
class RecorderFieldTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // launch must come first: the field is built on the app's hotkeys and keyboard layout, and
        // it starts from the stored hotkey. launch also asserts that the app is running.
        app.launch();
        // Ctrl+W closes the window the field sits in, as it does the settings window.
        auto* close = new QAction(&window);
        close->setShortcut(QKeySequence("Ctrl+W"));
        QObject::connect(close, &QAction::triggered, &window, &QWidget::close);
        window.addAction(close);
        // The field is a child of `window`, so it is shown and closed with the window, and the
        // window owns it; `field` is only a non-owning pointer.
        field = new RecorderField(app.hotkeys(), *app.desktop.keyboardLayout, &window);
        (new QVBoxLayout(&window))->addWidget(field);
        // Starting from the stored hotkey makes the field show it (Ctrl+Alt+V below). It is also
        // the value that beeps and cancels must leave unchanged.
        field->setHotkey(app.prefs().hotkey());
        // Every report is kept, including nullopt for a removed shortcut, so the tests compare the
        // whole sequence and not just the last value.
        field->onChange = [this](std::optional<Hotkey> hotkey) { changes.push_back(hotkey); };
        // The window must be active because LaunchedApp::press sends keys to
        // QApplication::focusWidget and asserts that some widget has the keyboard.
        ASSERT_TRUE(test::showActive(window));
    }

    // A click starts recording when the field is idle and ends it when the field is recording.
    void click() { QTest::mouseClick(field, Qt::LeftButton); }
    // Returns what the fake global shortcut holds, as (key position, modifier flags), or nullopt
    // while it holds nothing.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> grabbed() {
        return app.shortcut().grabbed;
    }

    // The General tab looks for the autostart entry below XDG_CONFIG_HOME; figures in English.
    test::LaunchedApp app{{.english = true}};
    QWidget window;
    RecorderField* field = nullptr;
    std::vector<std::optional<Hotkey>> changes;
};

TEST_F(RecorderFieldTest, AClickRecordsAndLetsTheGlobalShortcutGoUntilRecordingEnds) {
    const Hotkey start = *app.prefs().hotkey();
    // This precondition holds for the whole test: the launched app holds the stored hotkey, and
    // the field shows it as Ctrl+Alt+V.
    ASSERT_EQ(grabbed(), std::make_pair(start.keyCode, start.carbonModifiers));
    EXPECT_EQ(field->text(), "Ctrl+Alt+V");
    EXPECT_FALSE(field->isRecording());

    click();
    EXPECT_TRUE(field->isRecording());
    // nullopt means nothing is grabbed, so even the current combination reaches the field instead
    // of the global shortcut.
    EXPECT_EQ(grabbed(), std::nullopt);
    EXPECT_EQ(field->text(), "Type shortcut…");
    // Modifier presses alone do not finish a recording. The field previews the held modifiers with
    // a trailing plus, and drops Alt again when Alt's release arrives.
    QKeyEvent ctrlDown(QEvent::KeyPress, Qt::Key_Control, Qt::NoModifier);
    QApplication::sendEvent(field, &ctrlDown);
    QKeyEvent altDown(QEvent::KeyPress, Qt::Key_Alt, Qt::ControlModifier);
    QApplication::sendEvent(field, &altDown);
    EXPECT_EQ(field->text(), "Ctrl+Alt+");
    QKeyEvent altUp(QEvent::KeyRelease, Qt::Key_Alt, Qt::ControlModifier | Qt::AltModifier);
    QApplication::sendEvent(field, &altUp);
    EXPECT_EQ(field->text(), "Ctrl+");

    // A second click ends it and keeps the shortcut.
    click();
    EXPECT_FALSE(field->isRecording());
    EXPECT_EQ(grabbed(), std::make_pair(start.keyCode, start.carbonModifiers));
    EXPECT_EQ(field->text(), "Ctrl+Alt+V");
    // Ending with a click reports no change, even though modifiers were pressed during the
    // recording.
    EXPECT_TRUE(changes.empty());

    // Tab never starts it; the window going does not leave the shortcut let go.
    field->setFocus(Qt::TabFocusReason);
    // Gaining focus through Tab does not start recording; only the click that follows does.
    EXPECT_FALSE(field->isRecording());
    click();
    ASSERT_TRUE(field->isRecording());
    // Closing the window while recording ends the recording and grabs the stored hotkey again.
    window.close();
    EXPECT_FALSE(field->isRecording());
    EXPECT_EQ(grabbed(), std::make_pair(start.keyCode, start.carbonModifiers));
}

// Each case clicks to start recording, sends one key through LaunchedApp::press, then checks one
// of four outcomes.
TEST_F(RecorderFieldTest, KeysWhileRecording) {
    struct Case {
        const char* what;
        std::uint32_t position;
        std::uint32_t modifiers;
        int qtKey;
        // Without Ctrl, Alt or Super: Esc cancels, Delete and Backspace remove the shortcut, and
        // any other key beeps. Shift alone does not count, as Shift+A and Shift+Esc show. With
        // Ctrl, Alt or Super held, the key is recorded.
        enum { beeps, cancels, removes, records } outcome;
    };
    const Case cases[] = {
        {"Shift+A", keyA, shift, Qt::Key_A, Case::beeps},
        {"A", keyA, 0, Qt::Key_A, Case::beeps},
        {"Shift+Esc is an attempt, not a cancel", keyEscape, shift, Qt::Key_Escape, Case::beeps},
        {"Esc", keyEscape, 0, Qt::Key_Escape, Case::cancels},
        {"Delete", keyDelete, 0, Qt::Key_Delete, Case::removes},
        {"Backspace", keyBackspace, 0, Qt::Key_Backspace, Case::removes},
        {"Alt+A", keyA, alt, Qt::Key_A, Case::records},
        {"Ctrl+Delete", keyDelete, ctrl, Qt::Key_Delete, Case::records},
        {"Ctrl+Shift+Backspace", keyBackspace, ctrl | shift, Qt::Key_Backspace, Case::records},
        {"Super+Space", keySpace, super, Qt::Key_Space, Case::records},
        {"Ctrl+W, which closes the window otherwise", keyW, ctrl, Qt::Key_W, Case::records},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // `before` is read anew for each case, because the removes and records cases change the
        // field's hotkey for the cases that follow.
        const auto before = field->hotkey();
        changes.clear();
        // A fresh spy for each case counts only that case's beeps.
        QSignalSpy beeps(field, &RecorderField::beeped);
        click();
        ASSERT_TRUE(field->isRecording());
        app.press(c.position, c.modifiers, c.qtKey);
        // The window stays visible in every case, including Ctrl+W: the recording field takes that
        // press before the window's close action can act on it.
        EXPECT_TRUE(window.isVisible());
        switch (c.outcome) {
        case Case::beeps:
            EXPECT_EQ(beeps.count(), 1);
            EXPECT_TRUE(field->isRecording());
            EXPECT_EQ(field->hotkey(), before);
            EXPECT_TRUE(changes.empty());
            // A beep leaves the field recording, so the case cancels here to start the next case
            // from idle.
            field->cancel();
            break;
        case Case::cancels:
            EXPECT_FALSE(field->isRecording());
            EXPECT_EQ(field->hotkey(), before);
            EXPECT_TRUE(changes.empty());
            break;
        case Case::removes:
            EXPECT_FALSE(field->isRecording());
            EXPECT_EQ(field->hotkey(), std::nullopt);
            // Removal reports exactly one nullopt, and the field falls back to its placeholder
            // text.
            EXPECT_EQ(changes, std::vector<std::optional<Hotkey>>{std::nullopt});
            EXPECT_EQ(field->text(), "Click to record");
            break;
        case Case::records: {
            // The expected hotkey is the pressed position with the flags as given; for example,
            // Super+Space is {49, controlKey}.
            const Hotkey expected{c.position, c.modifiers};
            EXPECT_FALSE(field->isRecording());
            EXPECT_EQ(field->hotkey(), expected);
            EXPECT_EQ(changes, std::vector<std::optional<Hotkey>>{expected});
            break;
        }
        }
        // Only the beeps case may beep.
        if (c.outcome != Case::beeps) {
            EXPECT_EQ(beeps.count(), 0);
        }
        // Recording over: the shortcut in force (the field alone stores nothing) is held again.
        const auto held = app.prefs().hotkey();
        // The field's onChange only appends to `changes`, so prefs keep the starting hotkey
        // through every case, removals included. That is why dereferencing `held` is valid here.
        EXPECT_EQ(grabbed(), std::make_pair(held->keyCode, held->carbonModifiers));
    }
}

TEST_F(RecorderFieldTest, TabReachesTheFieldAndEnterRecordsWithoutTheMouse) {
    // Another control before it, as in the settings window.
    auto* before = new QWidget(&window);
    before->setFocusPolicy(Qt::StrongFocus);
    window.layout()->addWidget(before);
    // The explicit tab order makes Tab from `before` land on the field.
    QWidget::setTabOrder(before, field);
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_TRUE(field->hasFocus());
    EXPECT_FALSE(field->isRecording()) << "Tab only passes the focus";
    // The accessible description tells keyboard and screen-reader users that Enter starts
    // recording.
    EXPECT_TRUE(field->accessibleDescription().contains("Enter"));

    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(field->isRecording());
    // Enter starts recording just as a click does, so the global shortcut is released.
    EXPECT_EQ(grabbed(), std::nullopt);
    app.press(keyA, ctrl | alt, Qt::Key_A);
    EXPECT_FALSE(field->isRecording());
    // Ctrl+Alt+A is recorded as position keyA with the flags ctrl|alt.
    EXPECT_EQ(changes, (std::vector<std::optional<Hotkey>>{Hotkey{keyA, ctrl | alt}}));
    // The field alone stores nothing: the shortcut in force is held again.
    const Hotkey held = *app.prefs().hotkey();
    EXPECT_EQ(grabbed(), std::make_pair(held.keyCode, held.carbonModifiers));
    EXPECT_TRUE(field->hasFocus()) << "the keyboard user goes on from the field";

    // Space starts it too; Esc leaves the shortcut as it was, and the focus where it was.
    QTest::keyClick(field, Qt::Key_Space);
    ASSERT_TRUE(field->isRecording());
    app.press(keyEscape, 0, Qt::Key_Escape);
    EXPECT_FALSE(field->isRecording());
    // Esc keeps the Ctrl+Alt+A recorded just before. The field holds its own value, while prefs
    // still hold the starting hotkey.
    EXPECT_EQ(field->hotkey(), (Hotkey{keyA, ctrl | alt}));
    EXPECT_TRUE(field->hasFocus());
}

TEST_F(RecorderFieldTest, PressingTheCurrentShortcutWhileRecordingRecordsIt) {
    QSignalSpy opened(&app.services(), &AppServices::hotkeyPressed);
    // While the field is not recording, the combination is grabbed, so press routes it to the fake
    // global shortcut, which makes the app emit hotkeyPressed.
    app.press(keyV, ctrl | alt, Qt::Key_V);
    ASSERT_EQ(opened.count(), 1) << "outside the field the shortcut opens the panel";

    click();
    // During recording the grab is released. The same combination reaches the field, raises no
    // second hotkeyPressed and is reported as a change.
    app.press(keyV, ctrl | alt, Qt::Key_V);
    EXPECT_EQ(opened.count(), 1);
    EXPECT_EQ(changes, (std::vector<std::optional<Hotkey>>{Hotkey{keyV, ctrl | alt}}));
    // After recording the same pair is grabbed again, because the stored hotkey is still
    // Ctrl+Alt+V.
    EXPECT_EQ(grabbed(), std::make_pair(keyV, ctrl | alt));
}

} // namespace
} // namespace hollowmere
