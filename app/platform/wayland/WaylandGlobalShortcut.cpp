#include "app/platform/wayland/WaylandGlobalShortcut.hpp"

#include "app/platform/wayland/WaylandLog.hpp"

namespace hollowmere {

std::optional<GlobalShortcut::Refusal> WaylandGlobalShortcut::grab(std::uint32_t, std::uint32_t) {
    if (!explained_) {
        explained_ = true;
        qCInfo(lcWayland, "shortcut: bind a key to \"hollowmere --toggle\" in the compositor's "
                          "settings to open the panel");
    }
    return std::nullopt;
}

} // namespace hollowmere
