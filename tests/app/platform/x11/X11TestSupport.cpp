#include "X11TestSupport.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <cstdlib>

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

void settle(std::chrono::milliseconds time) {
    waitFor([] { return false; }, time);
}

} // namespace hollowmere::test
