/*
 * Checks that SystemShortcutSuspension switches desktop shortcuts off while the app is open and
 * back on afterwards, using a FakeSystemShortcuts and an INI QSettings file in a temporary folder.
 * suspend stores only the ids it actually switched off, so restore re-enables exactly those and
 * then removes the key. A second suspend keeps the first record. restore also accepts a list left
 * by an earlier run and drops a list that is not all numbers. When the service is unavailable,
 * both calls leave shortcuts and the stored list alone.
 */
#include "app/hotkeys/SystemShortcutSuspension.hpp"
#include "app/platform/fake/FakeSystemShortcuts.hpp"
#include "support/TestSupport.hpp"

#include <QSettings>

#include <gtest/gtest.h>

namespace hollowmere {
namespace {

namespace Suspension = SystemShortcutSuspension;

class SystemShortcutSuspensionTest : public ::testing::Test {
  protected:
    // Reads the stored ids back as ints; the list is empty when the key is absent.
    std::vector<int> stored() {
        std::vector<int> ids;
        for (const auto& v : settings.value(Suspension::settingsKey).toList()) {
            ids.push_back(v.toInt());
        }
        return ids;
    }

    test::TempDir dir;
    QSettings settings{QString::fromStdString((dir / "settings.conf").string()),
                       QSettings::IniFormat};
    FakeSystemShortcuts shortcuts;
};

TEST_F(SystemShortcutSuspensionTest, SwitchesOffWhileOpenAndBackOnAfterwards) {
    shortcuts.enabled[119] = false; // Control-2, switched off by the user
    shortcuts.failing.insert(125);

    Suspension::suspend(shortcuts, settings);
    // In ids 118 to 126, only 125 stays on, and 119 was already off before suspend.
    for (int id = 118; id <= 126; ++id) {
        EXPECT_EQ(shortcuts.isEnabled(id), id == 125) << id; // 125 failed to switch off
    }
    // The record leaves out 119 and 125, so restore will turn neither of them on.
    EXPECT_EQ(stored(), (std::vector<int>{118, 120, 121, 122, 123, 124, 126}));

    // Opening again before closing keeps what was recorded the first time.
    Suspension::suspend(shortcuts, settings);
    EXPECT_EQ(stored(), (std::vector<int>{118, 120, 121, 122, 123, 124, 126}));

    Suspension::restore(shortcuts, settings);
    EXPECT_FALSE(shortcuts.isEnabled(119)) << "the user's choice stays";
    EXPECT_TRUE(shortcuts.isEnabled(118));
    EXPECT_TRUE(shortcuts.isEnabled(126));
    EXPECT_FALSE(settings.contains(Suspension::settingsKey));
}

TEST_F(SystemShortcutSuspensionTest, RestoreAfterACrashedRun) {
    shortcuts.enabled[120] = false;
    shortcuts.enabled[121] = false;
    settings.setValue(Suspension::settingsKey, QVariantList{120, 121});

    Suspension::restore(shortcuts, settings);
    EXPECT_TRUE(shortcuts.isEnabled(120));
    EXPECT_TRUE(shortcuts.isEnabled(121));
    EXPECT_FALSE(settings.contains(Suspension::settingsKey));
}

TEST_F(SystemShortcutSuspensionTest, MalformedListRestoresNothing) {
    shortcuts.enabled[120] = false;
    // One non-number discards the whole list: 120 stays off although it is valid, and the key is
    // still removed.
    settings.setValue(Suspension::settingsKey, QVariantList{120, "not a number"});
    Suspension::restore(shortcuts, settings);
    EXPECT_FALSE(shortcuts.isEnabled(120));
    EXPECT_FALSE(settings.contains(Suspension::settingsKey));
}

TEST_F(SystemShortcutSuspensionTest, DesktopWithoutTheServiceDoesNothing) {
    // Without the service, neither call touches a shortcut or the stored list.
    shortcuts.available = false;
    settings.setValue(Suspension::settingsKey, QVariantList{120});
    Suspension::suspend(shortcuts, settings);
    Suspension::restore(shortcuts, settings);
    EXPECT_TRUE(shortcuts.enabled.empty());
    EXPECT_EQ(stored(), std::vector<int>{120}) << "the list waits for a desktop that has it";
}

} // namespace
} // namespace hollowmere
