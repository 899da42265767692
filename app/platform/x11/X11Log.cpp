#include "app/platform/x11/X11Log.hpp"

Q_LOGGING_CATEGORY(lcX11, "x11", QtInfoMsg)
