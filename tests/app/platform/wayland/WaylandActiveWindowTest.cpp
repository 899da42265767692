#include "StandInCompositor.hpp"

#include "app/platform/wayland/WaylandActiveWindow.hpp"

#include "support/TestSupport.hpp"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

namespace hollowmere {
namespace {

class WaylandActiveWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
        // Our own toplevel is told apart by this app id; the test checks that current() then
        // carries our pid.
        QGuiApplication::setDesktopFileName("org.example.hollowmere");
    }

    // nullopt both when nothing is in front and when the window in front has no app id.
    static std::optional<std::string> frontApp(const WaylandActiveWindow& windows) {
        const auto front = windows.current();
        return front ? front->appId : std::nullopt;
    }

    static bool waitForFront(const WaylandActiveWindow& windows,
                             const std::optional<std::string>& appId) {
        // Polls with the event loop running, for up to 5 seconds.
        return QTest::qWaitFor([&] { return frontApp(windows) == appId; }, 5000);
    }

    test::TempDir runtime_;
};

TEST_F(WaylandActiveWindowTest, TheWindowInFrontFollowsTheActivatedToplevel) {
    test::StandInCompositor compositor("stand-in", false, true);
    const int editor = compositor.openToplevel("org.example.editor");
    const int terminal = compositor.openToplevel("org.example.terminal");
    compositor.activateToplevel(editor);

    // What is open at start is known before the first question.
    auto windows = WaylandActiveWindow::create("stand-in");
    // Checked without waiting: create must already have taken in the listed toplevels and the
    // activated one.
    ASSERT_TRUE(windows->tellsFront());
    EXPECT_EQ(frontApp(*windows), "org.example.editor");
    auto listed = windows->windows();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].appId, "org.example.editor");
    EXPECT_EQ(listed[1].appId, "org.example.terminal");
    EXPECT_EQ(listed[0].pid, 0) << "the compositor names no process";

    // The user clicks another window: it comes to the front and is announced.
    QSignalSpy activated(windows.get(), &ActiveWindow::activated);
    compositor.activateToplevel(terminal);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return !activated.isEmpty() &&
                   activated.last().at(0).value<AppWindow>().appId == "org.example.terminal";
        },
        5000));
    EXPECT_EQ(frontApp(*windows), "org.example.terminal");

    // Our own window is told by our app id; asking for another window reaches the compositor.
    const int own = compositor.openToplevel("org.example.hollowmere");
    compositor.activateToplevel(own);
    ASSERT_TRUE(waitForFront(*windows, "org.example.hollowmere"));
    EXPECT_EQ(windows->current()->pid, ::getpid());
    windows->activate(listed[0]);
    ASSERT_TRUE(waitForFront(*windows, "org.example.editor"));
    // Exactly one request, for the editor: the test's own activateToplevel calls are not counted,
    // only what the client asked.
    EXPECT_EQ(compositor.activationRequests(), std::vector<int>{editor});

    // A closed toplevel is forgotten; with the one in front closed, nothing is in front.
    compositor.closeToplevel(editor);
    // Three were open (editor, terminal, ours); once the editor's close arrives, two remain.
    ASSERT_TRUE(QTest::qWaitFor([&] { return windows->windows().size() == 2; }, 5000));
    // The editor was in front after our request, so closing it leaves nothing in front rather than
    // the window before it.
    EXPECT_EQ(windows->current(), std::nullopt);
    for (const AppWindow& window : windows->windows())
        EXPECT_NE(window.appId, "org.example.editor");
}

TEST_F(WaylandActiveWindowTest, WithoutTheToplevelManagerNothingIsInFront) {
    test::StandInCompositor compositor("stand-in");
    auto windows = WaylandActiveWindow::create("stand-in");
    EXPECT_FALSE(windows->tellsFront());
    EXPECT_EQ(windows->current(), std::nullopt);
    EXPECT_TRUE(windows->windows().empty());
    windows->activate(AppWindow{1, 0, "org.example.editor"}); // nothing to ask
}

} // namespace
} // namespace hollowmere
