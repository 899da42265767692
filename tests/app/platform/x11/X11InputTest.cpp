// The X11 input backends against a real X server: global shortcut, key synthesis, key
// observation and keyboard layout.
#include "X11TestSupport.hpp"
#include "app/platform/x11/X11GlobalShortcut.hpp"
#include "app/platform/x11/X11KeyObserver.hpp"
#include "app/platform/x11/X11KeySynthesizer.hpp"
#include "app/platform/x11/X11KeyboardLayout.hpp"
#include "app/platform/x11/XcbSupport.hpp"
#include "core/input/Hotkey.hpp"

#include <gtest/gtest.h>

namespace hollowmere {
namespace {

using namespace std::chrono_literals;
using test::settle;
using test::sh;
using test::waitFor;

} // namespace

void PrintTo(const ObservedKey& key, std::ostream* out) {
    *out << (key.isDown ? "down" : "up") << " key " << key.keyCode << " modifiers 0x" << std::hex
         << key.carbonModifiers << std::dec << (key.isRepeat ? " repeat" : "")
         << (key.isOwn ? " own" : "");
}

namespace {

constexpr std::uint32_t ctrlAlt = Hotkey::cmdKey | Hotkey::optionKey;
constexpr std::uint32_t vKey = 9;

class X11Input : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(sh("setxkbmap -layout us")); }
    void TearDown() override { sh("setxkbmap -layout us"); }
};

TEST_F(X11Input, ShortcutPressesArriveOncePerPress) {
    auto shortcut = X11GlobalShortcut::open();
    ASSERT_TRUE(shortcut);
    int presses = 0;
    QObject::connect(shortcut.get(), &GlobalShortcut::pressed, [&] { ++presses; });
    ASSERT_EQ(shortcut->grab(vKey, ctrlAlt), std::nullopt);

    ASSERT_TRUE(sh("xdotool key ctrl+alt+v"));
    EXPECT_TRUE(waitFor([&] { return presses == 1; }));

    ASSERT_TRUE(sh("xdotool key ctrl+v shift+ctrl+alt+v"));
    settle();
    EXPECT_EQ(presses, 1) << "other modifiers are other shortcuts";

    // Held down while the keyboard repeats: still one press.
    ASSERT_TRUE(sh("xdotool keydown ctrl+alt+v && sleep 0.8 && xdotool keyup ctrl+alt+v"));
    EXPECT_TRUE(waitFor([&] { return presses == 2; }));
    settle();
    EXPECT_EQ(presses, 2);

    // Caps Lock and Num Lock on do not get in the way.
    ASSERT_TRUE(sh("xdotool key Caps_Lock key Num_Lock key ctrl+alt+v key Caps_Lock key Num_Lock"));
    EXPECT_TRUE(waitFor([&] { return presses == 3; }));

    shortcut->ungrab();
    ASSERT_TRUE(sh("xdotool key ctrl+alt+v"));
    settle();
    EXPECT_EQ(presses, 3);
}

TEST_F(X11Input, ShortcutHeldByAnotherClientIsRefused) {
    auto other = xcb::Connection::open();
    ASSERT_TRUE(other);
    const std::uint8_t bKey = 56; // X11 key code of B
    for (int locks : {0, int{XCB_MOD_MASK_2}}) {
        xcb_grab_key(other->get(), 1, other->root(), XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | locks,
                     bKey, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    }
    xcb::Reply<xcb_get_input_focus_reply_t>(
        xcb_get_input_focus_reply(other->get(), xcb_get_input_focus(other->get()), nullptr));

    auto shortcut = X11GlobalShortcut::open();
    ASSERT_TRUE(shortcut);
    const auto refusal = shortcut->grab(0x0B, ctrlAlt);
    ASSERT_TRUE(refusal);
    EXPECT_TRUE(refusal->alreadyTaken);
    EXPECT_EQ(refusal->errorCode, 10);

    // Nothing of the half-made grab stays behind: once the other client is gone the shortcut
    // can be taken, and a failed one does not fire.
    int presses = 0;
    QObject::connect(shortcut.get(), &GlobalShortcut::pressed, [&] { ++presses; });
    other.reset();
    // The server drops the other client's grabs once it has seen the connection close.
    ASSERT_TRUE(waitFor([&] { return !shortcut->grab(0x0B, ctrlAlt); }));
    ASSERT_TRUE(sh("xdotool key ctrl+alt+b"));
    EXPECT_TRUE(waitFor([&] { return presses == 1; }));
}

TEST_F(X11Input, ObserverSeesTheUsersKeysAndKnowsItsOwn) {
    auto synthesizer = X11KeySynthesizer::open();
    ASSERT_TRUE(synthesizer);
    EXPECT_TRUE(synthesizer->isAvailable());
    X11KeyObserver observer(synthesizer->clientIdBase());
    std::vector<ObservedKey> seen;
    observer.onKey = [&](const ObservedKey& key) { seen.push_back(key); };
    ASSERT_TRUE(observer.start(vKey));
    EXPECT_TRUE(observer.isEnabled());

    ASSERT_TRUE(sh("xdotool key ctrl+v"));
    ASSERT_TRUE(waitFor([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen[0], (ObservedKey{true, vKey, Hotkey::cmdKey, false, false}));
    // xdotool lets go of Ctrl before V, so the release carries no modifier.
    EXPECT_EQ(seen[1], (ObservedKey{false, vKey, 0, false, false}));

    seen.clear();
    synthesizer->postKeystroke(vKey, Hotkey::cmdKey | Hotkey::shiftKey);
    ASSERT_TRUE(waitFor([&] { return seen.size() == 2; }));
    const std::uint32_t ctrlShift = Hotkey::cmdKey | Hotkey::shiftKey;
    EXPECT_EQ(seen[0], (ObservedKey{true, vKey, ctrlShift, false, true}));
    EXPECT_EQ(seen[1], (ObservedKey{false, vKey, ctrlShift, false, true}));

    // Our own Ctrl while the user holds Ctrl makes no event; the user's next V is still theirs.
    seen.clear();
    ASSERT_TRUE(sh("xdotool keydown ctrl"));
    synthesizer->postKeystroke(vKey, Hotkey::cmdKey);
    ASSERT_TRUE(waitFor([&] { return seen.size() == 2; }));
    ASSERT_TRUE(sh("xdotool key v keyup ctrl"));
    ASSERT_TRUE(waitFor([&] { return seen.size() == 4; }));
    EXPECT_TRUE(seen[0].isOwn && seen[1].isOwn);
    EXPECT_FALSE(seen[2].isOwn || seen[3].isOwn);

    seen.clear();
    ASSERT_TRUE(sh("xdotool keydown v && sleep 0.8 && xdotool keyup v"));
    ASSERT_TRUE(waitFor([&] { return !seen.empty() && !seen.back().isDown; }));
    ASSERT_GT(seen.size(), 3u) << "the keyboard repeats a key held that long";
    EXPECT_FALSE(seen.front().isRepeat);
    for (std::size_t i = 1; i + 1 < seen.size(); ++i) {
        EXPECT_TRUE(seen[i].isDown && seen[i].isRepeat) << i;
    }

    observer.stop();
    EXPECT_FALSE(observer.isEnabled());
    seen.clear();
    ASSERT_TRUE(sh("xdotool key ctrl+v"));
    settle();
    EXPECT_TRUE(seen.empty());
}

TEST_F(X11Input, HeldModifiersAreTheKeysDown) {
    auto synthesizer = X11KeySynthesizer::open();
    ASSERT_TRUE(synthesizer);
    EXPECT_EQ(synthesizer->heldModifiers(), 0u);
    ASSERT_TRUE(sh("xdotool keydown alt keydown super"));
    EXPECT_EQ(synthesizer->heldModifiers(), Hotkey::optionKey | Hotkey::controlKey);
    ASSERT_TRUE(sh("xdotool keyup alt keyup super keydown Control_R keydown Shift_L"));
    EXPECT_EQ(synthesizer->heldModifiers(), Hotkey::cmdKey | Hotkey::shiftKey);
    ASSERT_TRUE(sh("xdotool keyup Control_R keyup Shift_L"));
    EXPECT_EQ(synthesizer->heldModifiers(), 0u);
}

TEST_F(X11Input, LentKeyTypesTheCharacterAndIsGivenBack) {
    ASSERT_TRUE(sh("setxkbmap -layout ru"));
    auto synthesizer = X11KeySynthesizer::open();
    ASSERT_TRUE(synthesizer);
    auto observed = xcb::Connection::open();
    ASSERT_TRUE(observed);

    auto keysTypingV = [&] {
        xcb_connection_t* c = observed->get();
        const auto* setup = xcb_get_setup(c);
        const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
        xcb::Reply<xcb_get_keyboard_mapping_reply_t> reply(xcb_get_keyboard_mapping_reply(
            c, xcb_get_keyboard_mapping(c, setup->min_keycode, count), nullptr));
        const auto* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
        int keys = 0;
        for (int key = 0; key < count; ++key) {
            keys += syms[key * reply->keysyms_per_keycode] == 'v' ? 1 : 0;
        }
        return keys;
    };
    ASSERT_EQ(keysTypingV(), 0);

    synthesizer->postCharacterKeystroke(U'v', Hotkey::cmdKey);
    EXPECT_EQ(keysTypingV(), 1);
    synthesizer->postCharacterKeystroke(U'v', Hotkey::cmdKey); // the same key is reused
    EXPECT_EQ(keysTypingV(), 1);
    EXPECT_TRUE(waitFor([&] { return keysTypingV() == 0; }, 3s)) << "given back after a while";
}

TEST_F(X11Input, LayoutLookupsFollowTheServerKeymap) {
    auto layout = X11KeyboardLayout::open();
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->keyCode("v", true), vKey);
    EXPECT_EQ(layout->keyName(0x00), "a");
    EXPECT_EQ(layout->keyName(0x12), "1");
    EXPECT_EQ(layout->keyName(0x24), "↩");

    struct Case {
        const char* setxkbmap;
        std::optional<std::string> nameOfA; // what the key at the A position is called
        std::optional<std::uint16_t> vPosition;
    };
    const Case cases[] = {
        {"-layout ru,us", "a", vKey},      // Cyrillic first: the Latin group answers
        {"-layout ru", "ф", std::nullopt}, // no Latin group: no key types v
        {"-layout us -variant dvorak", "a", 0x2F},
        {"-layout fr", "q", vKey},
        {"-layout de", "a", vKey},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(sh(std::string("setxkbmap ") + c.setxkbmap));
        settle(100ms);
        EXPECT_EQ(layout->keyName(0x00), c.nameOfA) << c.setxkbmap;
        EXPECT_EQ(layout->keyCode("v", true), c.vPosition) << c.setxkbmap;
    }
    ASSERT_TRUE(sh("setxkbmap -layout us -variant dvorak"));
    settle(100ms);
    EXPECT_TRUE(layout->eventMatches({0x2F, "v"}, "v"));
    EXPECT_TRUE(layout->eventMatches({0x2F, "м"}, "v"));
    EXPECT_FALSE(layout->eventMatches({vKey, "k"}, "v"));
}

} // namespace
} // namespace hollowmere
