/*
 * Drives WaylandGlobalShortcut over a private D-Bus, where StandInPortal records the sessions it
 * opens, the bindings it is asked for and the sessions closed, and can emit activations for any
 * session path. The portal and the client use separate connections, so every request and signal
 * crosses the bus and is only seen once the event loop runs. The first test follows one shortcut
 * through a grab made before the portal is known, the bind, activation filtering, ungrab and
 * regrab, and a rebind to a new chord. The others cover a declined bind and a bus without any
 * portal.
 */
#include "PrivateBus.hpp"
#include "StandInPortal.hpp"

#include "app/platform/wayland/WaylandGlobalShortcut.hpp"
#include "core/input/Hotkey.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace hollowmere {
namespace {

// Key positions of V and Return; under the US layout they become the key names "v" and "Return" in
// the triggers sent to the portal.
constexpr std::uint32_t vPosition = 9, returnPosition = 36;

class WaylandGlobalShortcutTest : public ::testing::Test {
  protected:
    // Trigger names come from the layout, so the expected strings hold only with the US layout;
    // the final 1 overwrites any layout the environment already set.
    void SetUp() override { ::setenv("XKB_DEFAULT_LAYOUT", "us", 1); }

    // gtest builds a new fixture for each test, so each test gets its own private bus and sessions
    // never carry over between tests.
    test::PrivateBus bus_;
};

TEST_F(WaylandGlobalShortcutTest, BindsTheUsersShortcutAtThePortalAndReportsItsPresses) {
    test::StandInPortal portal(bus_.connect("portal"));
    ASSERT_TRUE(portal.registered);
    QDBusConnection client = bus_.connect("client");
    auto shortcut = std::make_unique<WaylandGlobalShortcut>(client);
    QSignalSpy presses(shortcut.get(), &GlobalShortcut::pressed);
    // Taken before the portal said it is there: bound once it has.
    EXPECT_EQ(shortcut->grab(vPosition, Hotkey::cmdKey | Hotkey::optionKey), std::nullopt);
    // qWaitFor spins the event loop, which both connections need to deliver the portal's answer
    // and the bind request.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !portal.bindings.empty(); }, 10000));
    EXPECT_TRUE(shortcut->takesKeys());
    EXPECT_TRUE(shortcut->desktopKeepsTrigger());
    ASSERT_EQ(portal.sessions.size(), 1);
    const QString first = portal.sessions.at(0);
    EXPECT_EQ(portal.bindings.at(0).session, first);
    EXPECT_EQ(portal.bindings.at(0).id, "toggle-panel");
    EXPECT_FALSE(portal.bindings.at(0).description.isEmpty());
    // cmdKey and optionKey become CTRL and ALT in the portal's trigger syntax, and position 9
    // becomes "v".
    EXPECT_EQ(portal.bindings.at(0).trigger, "CTRL+ALT+v");

    // Only our shortcut in our session counts; signals arrive in order, so the last press
    // being the second counted shows the two before it were ignored.
    auto pressesReach = [&](int count) {
        // Waits until the count is reached, then requires it exactly, so a press wrongly counted
        // from an ignored activation fails the check.
        return QTest::qWaitFor([&] { return presses.count() >= count; }, 10000) &&
               presses.count() == count;
    };
    portal.activate(first, "toggle-panel");
    EXPECT_TRUE(pressesReach(1));
    portal.activate(first, "something-else");
    // A session path under the portal's own path that belongs to no session this client opened.
    portal.activate(test::StandInPortal::path + QStringLiteral("/session/1_999/other"),
                    "toggle-panel");
    portal.activate(first, "toggle-panel");
    EXPECT_TRUE(pressesReach(2));

    // Let go while the recorder runs, then taken again: the same session, no new question.
    shortcut->ungrab();
    portal.activate(first, "toggle-panel");
    // The round trip makes sure the activation above reached the client while ungrabbed, so it
    // cannot be counted after the regrab instead.
    ASSERT_TRUE(test::StandInPortal::roundTrip(client));
    EXPECT_EQ(shortcut->grab(vPosition, Hotkey::cmdKey | Hotkey::optionKey), std::nullopt);
    portal.activate(first, "toggle-panel");
    EXPECT_TRUE(pressesReach(3));
    EXPECT_EQ(portal.sessions.size(), 1);

    // Another shortcut: the old session closes and a new one proposes the new trigger.
    shortcut->grab(returnPosition, Hotkey::controlKey | Hotkey::shiftKey);
    ASSERT_TRUE(QTest::qWaitFor([&] { return portal.bindings.size() == 2; }, 10000));
    // controlKey maps to LOGO and shiftKey to SHIFT, and position 36 is "Return".
    EXPECT_EQ(portal.bindings.at(1).trigger, "SHIFT+LOGO+Return");
    ASSERT_EQ(portal.sessions.size(), 2);
    EXPECT_EQ(portal.bindings.at(1).session, portal.sessions.at(1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return portal.closed.contains(first); }, 10000));
    // The activation on the closed first session must not count; pressesReach(4) fails if it does.
    portal.activate(first, "toggle-panel");
    portal.activate(portal.sessions.at(1), "toggle-panel");
    EXPECT_TRUE(pressesReach(4));
}

TEST_F(WaylandGlobalShortcutTest, ADeclinedShortcutIsNotAskedForAgainUntilItChanges) {
    test::StandInPortal portal(bus_.connect("portal"));
    ASSERT_TRUE(portal.registered);
    // A non-zero bind response makes the portal answer the bind request as declined.
    portal.bindResponse = 1;
    WaylandGlobalShortcut shortcut(bus_.connect("client"));
    QSignalSpy settled(&shortcut, &GlobalShortcut::waySettled);
    // Waits until the shortcut has found the portal, so the grab below goes straight to a bind
    // request.
    ASSERT_TRUE(settled.wait(10000));
    shortcut.grab(vPosition, Hotkey::cmdKey | Hotkey::optionKey);
    ASSERT_TRUE(QTest::qWaitFor([&] { return portal.bindings.size() == 1; }, 10000));
    // The declined session is not kept open.
    EXPECT_TRUE(QTest::qWaitFor([&] { return portal.closed.size() == 1; }, 10000));
    shortcut.ungrab();
    // Asking again for the declined chord sends nothing, while the changed chord on the next line
    // does; that gives two bindings and two sessions, not three.
    shortcut.grab(vPosition, Hotkey::cmdKey | Hotkey::optionKey);
    shortcut.grab(vPosition, Hotkey::cmdKey | Hotkey::shiftKey);
    ASSERT_TRUE(QTest::qWaitFor([&] { return portal.bindings.size() >= 2; }, 10000));
    EXPECT_EQ(portal.sessions.size(), 2);
    // cmdKey plus shiftKey gives CTRL+SHIFT.
    EXPECT_EQ(portal.bindings.back().trigger, "CTRL+SHIFT+v");
}

TEST_F(WaylandGlobalShortcutTest, WithoutThePortalTheCompositorsBindingOpensThePanel) {
    // No portal registers on this bus, so the shortcut has nothing to bind at.
    WaylandGlobalShortcut shortcut(bus_.connect("client"));
    QSignalSpy settled(&shortcut, &GlobalShortcut::waySettled);
    EXPECT_EQ(shortcut.grab(vPosition, Hotkey::cmdKey | Hotkey::optionKey), std::nullopt);
    ASSERT_TRUE(settled.wait(10000));
    // With no portal, the shortcut neither takes keys itself nor reports the desktop as keeping
    // the trigger.
    EXPECT_FALSE(shortcut.takesKeys());
    EXPECT_FALSE(shortcut.desktopKeepsTrigger());
}

} // namespace
} // namespace hollowmere
