/*
 * Captures the messages of the "app" category into a shared vector while an AppLog lives. The
 * constructor resets the shared state under the mutex and installs a plain-function handler. The
 * destructor restores the handler that was there before, and lines() copies what was kept under
 * the same lock.
 */
#include "AppLog.hpp"

#include <QString>
#include <QtGlobal>

#include <cassert>
#include <mutex>
#include <string_view>

namespace hollowmere::test {
namespace {

// The handler Qt calls is a plain function: what it needs lives here.
std::mutex mutex;
std::vector<std::string> captured;
AppLog::Kept kept = AppLog::Kept::errors;
QtMessageHandler previous = nullptr;
bool active = false;

void collect(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (!context.category || std::string_view(context.category) != "app")
        return;
    std::lock_guard lock(mutex);
    // With Kept::errors, only QtCriticalMsg lines are stored.
    if (kept == AppLog::Kept::every || type == QtCriticalMsg)
        captured.push_back(message.toStdString());
}

} // namespace

AppLog::AppLog(Kept keep) {
    {
        std::lock_guard lock(mutex);
        assert(!active && "one log capture at a time");
        active = true;
        captured.clear();
        kept = keep;
    }
    previous = qInstallMessageHandler(collect);
}

AppLog::~AppLog() {
    qInstallMessageHandler(previous);
    std::lock_guard lock(mutex);
    active = false;
}

std::vector<std::string> AppLog::lines() const {
    std::lock_guard lock(mutex);
    return captured;
}

} // namespace hollowmere::test
