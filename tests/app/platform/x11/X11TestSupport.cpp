#include "X11TestSupport.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

#include <cstdlib>
#include <memory>

namespace hollowmere::test {

bool sh(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    QDeadlineTimer deadline(limit);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

namespace {
std::unique_ptr<QProcess> windowManager;
}

bool ensureWindowManager() {
    if (windowManager) {
        return windowManager->state() == QProcess::Running;
    }
    windowManager = std::make_unique<QProcess>();
    windowManager->start("openbox", {"--sm-disable"});
    if (!windowManager->waitForStarted()) {
        return false;
    }
    return waitFor([] {
        return sh("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'");
    });
}

void stopWindowManager() {
    if (windowManager) {
        windowManager->terminate();
        windowManager->waitForFinished();
        windowManager.reset();
    }
}

void settle(std::chrono::milliseconds time) {
    waitFor([] { return false; }, time);
}

} // namespace hollowmere::test
