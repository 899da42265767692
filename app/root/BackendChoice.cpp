#include "app/root/BackendChoice.hpp"

namespace hollowmere {

namespace {

BackendChoice failure(std::string message) {
    return {BackendChoice::Backend::none, std::move(message), false};
}

} // namespace

BackendChoice BackendChoice::choose(const std::optional<std::string>& forced, bool waylandSession,
                                    const Probe& wayland, const Probe& x11) {
    if (forced && !forced->empty()) {
        if (*forced != "wayland" && *forced != "x11")
            return failure("HOLLOWMERE_BACKEND must be \"wayland\" or \"x11\", not \"" + *forced +
                           "\"");
        const bool useWayland = *forced == "wayland";
        if (const auto problem = useWayland ? wayland() : x11())
            return failure("HOLLOWMERE_BACKEND=" + *forced + ": " + *problem);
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
            return failure(*waylandProblem + "; and " + *x11Problem);
        return failure(*x11Problem);
    }
    if (waylandProblem)
        return {Backend::x11,
                *waylandProblem + ": only the copies of X11 programs (through XWayland) are seen",
                true};
    return {Backend::x11, {}, false};
}

} // namespace hollowmere
