#pragma once

#include <QLoggingCategory>

// The application's log: category "app" on standard error, info and error levels; debug lines
// (how each clipboard change ended) when QT_LOGGING_RULES="app.debug=true" asks for them. It never
// holds clipboard content.
Q_DECLARE_LOGGING_CATEGORY(lcApp)
