#pragma once

#include <cstdint>

namespace hollowmere::wayland {

// The modifiers the user holds, as Hotkey flags. Wayland tells a client the modifiers only
// while one of its windows has the keyboard (the open panel); otherwise none are taken as held.
std::uint32_t heldModifiers();

} // namespace hollowmere::wayland
