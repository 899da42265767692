/*
 * Picks the desktop backend from a forced value, whether the session is Wayland, and two probes,
 * each run only when the decision needs it. A non-empty forced value skips the automatic choice:
 * anything but "wayland" or "x11" fails, and so does a forced backend whose probe reports a
 * problem. Without one, a Wayland session takes Wayland when its probe passes. Otherwise X11 is
 * probed; when both fail, both reasons are joined into the failure message.
 */
#include "app/root/BackendChoice.hpp"

#include <QCoreApplication>

namespace hollowmere {

namespace {

// Gives this file tr() under the "BackendChoice" translation context without needing a QObject.
struct Texts {
    Q_DECLARE_TR_FUNCTIONS(BackendChoice)
};

QString fromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

BackendChoice failure(std::string message) {
    return {BackendChoice::Backend::none, std::move(message), false};
}

} // namespace

BackendChoice BackendChoice::choose(const std::optional<std::string>& forced, bool waylandSession,
                                    const Probe& wayland, const Probe& x11) {
    if (forced && !forced->empty()) {
        if (*forced != "wayland" && *forced != "x11")
            return failure(Texts::tr("HOLLOWMERE_BACKEND must be \"wayland\" or \"x11\", not \"%1\"")
                               .arg(fromUtf8(*forced))
                               .toStdString());
        // A forced X11 inside a Wayland session still runs, but is flagged as seeing only X11
        // programs' copies.
        const bool useWayland = *forced == "wayland";
        if (const auto problem = useWayland ? wayland() : x11())
            return failure(Texts::tr("HOLLOWMERE_BACKEND=%1: %2")
                               .arg(fromUtf8(*forced), fromUtf8(*problem))
                               .toStdString());
        return {useWayland ? Backend::wayland : Backend::x11, {},
                !useWayland && waylandSession};
    }
    std::optional<std::string> waylandProblem;
    if (waylandSession) {
        waylandProblem = wayland();
        if (!waylandProblem)
            return {Backend::wayland, {}, false};
    }
    if (const auto x11Problem = x11()) {
        if (waylandProblem)
            return failure(Texts::tr("%1; and %2")
                               .arg(fromUtf8(*waylandProblem), fromUtf8(*x11Problem))
                               .toStdString());
        return failure(*x11Problem);
    }
    // A Wayland session whose Wayland probe failed falls back to a working X11 display, with the
    // Wayland reason kept as a note and the flag set.
    if (waylandProblem)
        return {Backend::x11,
                Texts::tr("%1: only the copies of X11 programs (through XWayland) are seen")
                    .arg(fromUtf8(*waylandProblem))
                    .toStdString(),
                true};
    return {Backend::x11, {}, false};
}

} // namespace hollowmere
