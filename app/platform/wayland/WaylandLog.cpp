#include "app/platform/wayland/WaylandLog.hpp"

Q_LOGGING_CATEGORY(lcWayland, "wayland", QtInfoMsg)
