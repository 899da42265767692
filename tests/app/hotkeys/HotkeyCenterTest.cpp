/*
 * Checks HotkeyCenter against a FakeGlobalShortcut that records grabs and can refuse combinations.
 * Registering grabs a key code and modifier set, and replacing it or passing no hotkey releases
 * the old grab. A refusal comes back as a message and leaves nothing wanted. unregister keeps the
 * wanted hotkey so that resume can grab it again.
 */
#include "app/hotkeys/HotkeyCenter.hpp"
#include "app/platform/fake/FakeGlobalShortcut.hpp"

#include <gtest/gtest.h>

namespace hollowmere {
namespace {

// Both share key code 9 and differ only in the second modifier, so a replacement changes the
// modifiers alone.
constexpr Hotkey ctrlAltV{9, Hotkey::cmdKey | Hotkey::optionKey};
constexpr Hotkey ctrlShiftV{9, Hotkey::cmdKey | Hotkey::shiftKey};

TEST(HotkeyCenter, RegistersAndForwardsPresses) {
    FakeGlobalShortcut shortcut;
    HotkeyCenter center(shortcut);
    int presses = 0;
    QObject::connect(&shortcut, &GlobalShortcut::pressed, [&] { ++presses; });

    EXPECT_EQ(center.registerHotkey(ctrlAltV), std::nullopt);
    EXPECT_TRUE(center.isRegistered());
    EXPECT_EQ(center.current(), ctrlAltV);
    // Only the exact grabbed modifier set is forwarded, so the press without the option modifier
    // leaves the count at 1.
    shortcut.press(9, Hotkey::cmdKey | Hotkey::optionKey);
    shortcut.press(9, Hotkey::cmdKey);
    EXPECT_EQ(presses, 1);

    // Replacing it releases the old combination.
    EXPECT_EQ(center.registerHotkey(ctrlShiftV), std::nullopt);
    // The old combination is no longer grabbed, so pressing it fires nothing.
    shortcut.press(9, Hotkey::cmdKey | Hotkey::optionKey);
    EXPECT_EQ(presses, 1);

    // None only unregisters, without an error.
    EXPECT_EQ(center.registerHotkey(std::nullopt), std::nullopt);
    EXPECT_FALSE(center.isRegistered());
    EXPECT_FALSE(shortcut.grabbed);
    EXPECT_EQ(center.current(), std::nullopt);
}

TEST(HotkeyCenter, RefusalsGiveTheirMessageAndAreNotRetried) {
    FakeGlobalShortcut shortcut;
    HotkeyCenter center(shortcut);
    shortcut.takenByOthers.insert({9, Hotkey::cmdKey | Hotkey::shiftKey});

    EXPECT_EQ(center.registerHotkey(ctrlShiftV), "That shortcut is already used by another app.");
    EXPECT_EQ(center.current(), std::nullopt);
    EXPECT_FALSE(center.isRegistered());
    // An unchanged grab count after resume shows that the refused hotkey was not kept for a retry.
    const int grabs = shortcut.grabCalls;
    center.resume();
    EXPECT_EQ(shortcut.grabCalls, grabs) << "a refused shortcut is forgotten";

    // Every grab now fails with this code, and the code appears in the message.
    shortcut.refuseAllWith = 2;
    EXPECT_EQ(center.registerHotkey(ctrlAltV), "The X server refused that shortcut (error 2).");
    EXPECT_EQ(center.current(), std::nullopt);
}

TEST(HotkeyCenter, UnregisterKeepsTheWantedShortcutForResume) {
    FakeGlobalShortcut shortcut;
    HotkeyCenter center(shortcut);
    ASSERT_EQ(center.registerHotkey(ctrlAltV), std::nullopt);

    center.unregister(); // the recorder has the focus
    EXPECT_FALSE(shortcut.grabbed);
    EXPECT_EQ(center.current(), ctrlAltV);

    center.resume();
    EXPECT_EQ(shortcut.grabbed, std::make_pair(ctrlAltV.keyCode, ctrlAltV.carbonModifiers));
    const int grabs = shortcut.grabCalls;
    center.resume();
    EXPECT_EQ(shortcut.grabCalls, grabs) << "resume does nothing while registered";
}

} // namespace
} // namespace hollowmere
