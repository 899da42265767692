#include "X11TestSupport.hpp"

#include "app/platform/x11/XcbSupport.hpp"
#include "support/WindowManagerProbe.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

#include <cstdlib>
#include <iostream>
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
    // Announced is not yet started: a window mapped while openbox is still starting can stay
    // unmanaged. Short tries, so that an exit shows at once.
    const auto answers = [] { return windowManagerAnswers(std::chrono::milliseconds(500)); };
    // A window manager that exits while starting is started again, a few times; waiting on
    // for one that is gone only costs time.
    constexpr int attempts = 4;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        windowManager = std::make_unique<QProcess>();
        windowManager->setProcessChannelMode(QProcess::MergedChannels);
        windowManager->start("openbox", {"--sm-disable"});
        if (!windowManager->waitForStarted()) {
            std::cerr << "could not run openbox: " << windowManager->errorString().toStdString()
                      << "\n";
            windowManager.reset();
            return false;
        }
        const bool ready =
            waitFor([&] { return windowManager->state() != QProcess::Running || answers(); },
                    std::chrono::seconds(60));
        if (ready && windowManager->state() == QProcess::Running) {
            return true;
        }
        windowManager->waitForFinished(1000);
        std::cerr << "openbox start " << attempt << " of " << attempts
                  << (ready ? " exited" : " did not answer within 60 s") << ":\n"
                  << windowManager->readAll().toStdString() << "\n";
        windowManager->kill();
        windowManager->waitForFinished();
    }
    windowManager.reset();
    return false;
}

void stopWindowManager() {
    if (windowManager) {
        windowManager->terminate();
        windowManager->waitForFinished();
        windowManager.reset();
    }
}

xcb_atom_t atom(xcb_connection_t* c, const std::string& name) {
    xcb::Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

xcb_window_t createWindow(xcb_connection_t* c, xcb_window_t parent) {
    const xcb_window_t id = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, id, parent, 0, 0, 10, 10, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    return id;
}

void settle(std::chrono::milliseconds time) {
    waitFor([] { return false; }, time);
}

} // namespace hollowmere::test
