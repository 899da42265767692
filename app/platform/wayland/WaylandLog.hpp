#pragma once

#include <QLoggingCategory>

// The Wayland backend's log: category "wayland" on standard error, info level and above. Like
// the application's own log it never holds clipboard content.
Q_DECLARE_LOGGING_CATEGORY(lcWayland)
