#include "app/shell/AppLog.hpp"

Q_LOGGING_CATEGORY(lcApp, "app", QtInfoMsg)
