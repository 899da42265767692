#include "StandInCompositor.hpp"

#include "app/platform/KeyPositions.hpp"
#include "app/platform/wayland/WaylandKeySynthesizer.hpp"
#include "core/input/Hotkey.hpp"

#include "support/TestSupport.hpp"

#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace hollowmere {
namespace {

// The key position of the V key, and kernel input codes of the keys the keystrokes use.
constexpr std::uint32_t vPosition = 9;
constexpr int ctrl = 29, shift = 42, v = 47;

class WaylandKeySynthesizerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
        // The session's layout: the US one, wherever the tests run.
        ::setenv("XKB_DEFAULT_LAYOUT", "us", 1);
    }

    std::vector<std::string> waitForEvents(test::StandInCompositor& compositor, std::size_t count) {
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return compositor.keyboardEvents().size() >= count; }, 5000));
        return compositor.keyboardEvents();
    }

    test::TempDir runtime_;
};

TEST_F(WaylandKeySynthesizerTest, TheChordGoesOutWithItsKeymapAndModifierState) {
    test::StandInCompositor compositor("stand-in", true);
    auto keys = WaylandKeySynthesizer::open("stand-in");
    ASSERT_TRUE(keys->isAvailable());
    EXPECT_EQ(keys->method(), "the compositor's virtual keyboard");
    // The keymap is there before any key.
    EXPECT_EQ(waitForEvents(compositor, 1), std::vector<std::string>{"keymap 1"});
    EXPECT_NE(compositor.keymap().find("xkb_keymap"), std::string::npos);

    ASSERT_EQ(KeyPositions::x11KeyCode(vPosition), v + 8);
    keys->postKeystroke(vPosition, Hotkey::cmdKey | Hotkey::shiftKey);
    const std::string both = "modifiers 5 0 0 0"; // Shift (1) and Control (4) down
    EXPECT_EQ(waitForEvents(compositor, 11),
              (std::vector<std::string>{
                  "keymap 1", "press " + std::to_string(ctrl), "modifiers 4 0 0 0",
                  "press " + std::to_string(shift), both, "press " + std::to_string(v),
                  "release " + std::to_string(v), "release " + std::to_string(shift),
                  "modifiers 4 0 0 0", "release " + std::to_string(ctrl), "modifiers 0 0 0 0"}));

    // A character the layout lacks goes out with the Latin keymap, uploaded first.
    keys->postCharacterKeystroke(U'v', Hotkey::cmdKey);
    const auto events = waitForEvents(compositor, 18);
    EXPECT_EQ(
        std::vector<std::string>(events.begin() + 11, events.end()),
        (std::vector<std::string>{"keymap 1", "press " + std::to_string(ctrl), "modifiers 4 0 0 0",
                                  "press " + std::to_string(v), "release " + std::to_string(v),
                                  "release " + std::to_string(ctrl), "modifiers 0 0 0 0"}));

    // Two pastes at once, within the same millisecond: the second's press is not stamped
    // before the first's release.
    keys->postKeystroke(vPosition, Hotkey::cmdKey);
    keys->postKeystroke(vPosition, Hotkey::cmdKey);
    EXPECT_EQ(waitForEvents(compositor, 31).size(), 31u);
    EXPECT_TRUE(compositor.keyTimesInOrder());
}

TEST_F(WaylandKeySynthesizerTest, WithoutAVirtualKeyboardItCannotPaste) {
    test::StandInCompositor compositor("stand-in");
    auto keys = WaylandKeySynthesizer::open("stand-in");
    EXPECT_FALSE(keys->isAvailable());
    keys->postKeystroke(vPosition, Hotkey::cmdKey); // does nothing
    auto nowhere = WaylandKeySynthesizer::open("no-such-socket");
    EXPECT_FALSE(nowhere->isAvailable());
}

} // namespace
} // namespace hollowmere
