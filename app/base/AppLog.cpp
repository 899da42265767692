/*
 * Defines the "app" category: info and above are on, and debug is on only when the logging rules
 * enable it.
 */
#include "app/base/AppLog.hpp"

Q_LOGGING_CATEGORY(lcApp, "app", QtInfoMsg)
