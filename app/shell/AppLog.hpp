#pragma once

#include <QLoggingCategory>

// The application's log: category "app" on standard error, info and error levels.
Q_DECLARE_LOGGING_CATEGORY(lcApp)
