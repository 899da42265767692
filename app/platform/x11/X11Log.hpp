#pragma once

#include <QLoggingCategory>

// The X11 backend's log: category "x11" on standard error, info level and above. Like the
// application's own log it never holds clipboard content.
Q_DECLARE_LOGGING_CATEGORY(lcX11)
