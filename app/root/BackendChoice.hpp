#pragma once

#include <functional>
#include <optional>
#include <string>

namespace hollowmere {

// Which desktop backend serves this session, decided at start: a Wayland session whose
// compositor lets a clipboard manager in runs the Wayland backend, else an X11 display runs the
// X11 one; HOLLOWMERE_BACKEND=wayland|x11 forces either.
struct BackendChoice {
    enum class Backend { wayland, x11, none };

    Backend backend = Backend::none;
    // For none: why, for the user. Otherwise a note worth one log line, or empty. In the user's
    // language when a translation is installed.
    std::string message;
    // The X11 backend runs in a Wayland session: only X11 programs' copies are seen.
    bool seesOnlyX11Copies = false;

    // A backend's reason it cannot serve this session, absent when it can; asked only when
    // needed (each one connects to its display).
    using Probe = std::function<std::optional<std::string>()>;

    // `forced`: HOLLOWMERE_BACKEND, absent or empty when unset; `waylandSession`: whether
    // WAYLAND_DISPLAY is set.
    static BackendChoice choose(const std::optional<std::string>& forced, bool waylandSession,
                                const Probe& wayland, const Probe& x11);
};

} // namespace hollowmere
