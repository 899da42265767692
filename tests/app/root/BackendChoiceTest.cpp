/*
 * Checks BackendChoice::choose, which picks the Wayland or X11 clipboard backend from four inputs:
 * a forced name, whether the session is Wayland, and two probes. Each probe returns a reason text,
 * or nothing when its display can be used. A table of cases covers fallbacks, forced choices and
 * an unknown name, and also counts how often each probe is called. A second test installs the
 * German catalogue and checks that the messages come out translated.
 */
#include "app/root/BackendChoice.hpp"

#include <QCoreApplication>
#include <QTranslator>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace hollowmere {
namespace {

using Backend = BackendChoice::Backend;

TEST(BackendChoice, PicksTheDesktopTheSessionOffers) {
    // An empty optional is a probe that found nothing wrong; a string is the reason that display
    // cannot be used.
    const std::optional<std::string> fine;
    const std::optional<std::string> noDataControl = "no data-control";
    const std::optional<std::string> noX = "no X11 display";
    struct Case {
        const char* what;
        // Stands for the HOLLOWMERE_BACKEND value. An empty string is treated like an unset one,
        // as the case of that name shows.
        std::optional<std::string> forced;
        bool waylandSession;
        std::optional<std::string> wayland, x11;
        Backend expected;
        // Expected true when X11 is used inside a Wayland session, both on fallback and when X11
        // is forced there.
        bool onlyX11Copies;
        // A part of the message; empty: no message.
        std::string message;
    };
    const Case cases[] = {
        {"Wayland with data-control", {}, true, fine, fine, Backend::wayland, false, ""},
        {"Wayland without data-control falls back to XWayland", {}, true, noDataControl, fine,
         Backend::x11, true, "only the copies of X11 programs"},
        {"plain X11", {}, false, noDataControl, fine, Backend::x11, false, ""},
        {"empty variable is unset", std::string(), false, fine, fine, Backend::x11, false, ""},
        {"nothing at all", {}, true, noDataControl, noX, Backend::none, false,
         "no data-control; and no X11 display"},
        {"no display of either kind", {}, false, fine, noX, Backend::none, false,
         "no X11 display"},
        {"forced X11 in a Wayland session", "x11", true, fine, fine, Backend::x11, true, ""},
        {"forced Wayland outside a Wayland session", "wayland", false, fine, fine,
         Backend::wayland, false, ""},
        {"forced Wayland that cannot work", "wayland", true, noDataControl, fine, Backend::none,
         false, "HOLLOWMERE_BACKEND=wayland: no data-control"},
        {"forced X11 that cannot work", "x11", true, fine, noX, Backend::none, false,
         "HOLLOWMERE_BACKEND=x11: no X11 display"},
        {"unknown name", "gnome", true, fine, fine, Backend::none, false, "\"gnome\""},
    };
    for (const Case& c : cases) {
        // The probe lambdas count their own calls, so each case can check how many display
        // connections were made.
        int waylandAsked = 0, x11Asked = 0;
        const BackendChoice choice = BackendChoice::choose(
            c.forced, c.waylandSession,
            [&] {
                ++waylandAsked;
                return c.wayland;
            },
            [&] {
                ++x11Asked;
                return c.x11;
            });
        EXPECT_EQ(choice.backend, c.expected) << c.what;
        EXPECT_EQ(choice.seesOnlyX11Copies, c.onlyX11Copies) << c.what;
        if (c.message.empty()) {
            EXPECT_EQ(choice.message, "") << c.what;
        } else {
            // Only a part of the message must appear. For example, the two probe reasons are
            // joined as "no data-control; and no X11 display" when neither backend works.
            EXPECT_NE(choice.message.find(c.message), std::string::npos)
                << c.what << ": " << choice.message;
        }
        // Each probe connects to a display: asked at most once, and only when it matters.
        EXPECT_LE(waylandAsked, 1) << c.what;
        EXPECT_LE(x11Asked, 1) << c.what;
        // When Wayland is picked, the X11 probe must not run. For example, forced Wayland outside
        // a Wayland session asks only the Wayland probe.
        if (c.expected == Backend::wayland) {
            EXPECT_EQ(x11Asked, 0) << c.what;
        }
    }
}

// The choice is made before the application's window system is known, yet its texts are the
// user's language.
TEST(BackendChoice, SaysWhyInTheUsersLanguage) {
    QTranslator german;
    ASSERT_TRUE(german.load(QStringLiteral(":/translations/hollowmere_de.qm")));
    // The translator is installed on the core application, because the choice's texts are made
    // before any GUI exists. It is removed before the checks, so no failing expectation leaves it
    // installed.
    QCoreApplication::installTranslator(&german);
    const auto fine = [] { return std::optional<std::string>(); };
    const auto noX = [] { return std::optional<std::string>("kein X11-Display"); };
    // Each message is taken while the translator is installed. The probe reasons are passed in
    // German already, so only the joining text and the surrounding sentences come from the
    // catalogue.
    const std::string unknown = BackendChoice::choose("gnome", false, fine, fine).message;
    const std::string neither =
        BackendChoice::choose({}, true, [] { return std::optional<std::string>("kein Seat"); },
                              noX)
            .message;
    const std::string fallback =
        BackendChoice::choose({}, true, [] { return std::optional<std::string>("kein Seat"); },
                              fine)
            .message;
    QCoreApplication::removeTranslator(&german);
    EXPECT_EQ(unknown, "HOLLOWMERE_BACKEND muss \"wayland\" oder \"x11\" sein, nicht \"gnome\"");
    EXPECT_EQ(neither, "kein Seat; und kein X11-Display");
    EXPECT_EQ(fallback,
              "kein Seat: Nur die Kopien von X11-Programmen (\u00FCber XWayland) werden "
              "aufgezeichnet");
}

} // namespace
} // namespace hollowmere
