// Hollowmere: a clipboard history that lives in the background of the desktop session.
#include "app/base/AppIcon.hpp"
#include "app/base/AppIdentity.hpp"
#include "app/base/Preferences.hpp"
#include "app/capture/BoundedCalls.hpp"
#include "app/platform/Desktop.hpp"
#include "app/platform/offscreen/OffscreenDesktop.hpp"
#include "app/root/AppDelegate.hpp"
#include "app/root/CommandLine.hpp"
#include "app/root/DemoSnapshots.hpp"
#include "app/root/QuitSignals.hpp"
#include "app/root/SingleInstance.hpp"

#include <QApplication>

#include <cstdio>

using namespace hollowmere;

int main(int argc, char** argv) {
    switch (CommandLine::parse(argc, argv)) {
    case CommandLine::Action::help:
        std::fputs(CommandLine::usage().c_str(), stdout);
        return 0;
    case CommandLine::Action::version:
        std::printf("%s\n", CommandLine::version().c_str());
        return 0;
    case CommandLine::Action::run:
        break;
    }
    const AppDelegate::Environment environment = AppDelegate::Environment::fromProcess();
    if (environment.snapshot) {
        // Pictures are drawn off-screen: no display is needed, and none is touched.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    } else {
        if (const auto reason = DesktopBackend::unavailableReason()) {
            std::fprintf(stderr, "hollowmere: %s\n", reason->c_str());
            return 1;
        }
        if (const char* platform = DesktopBackend::qtPlatformName())
            qputenv("QT_QPA_PLATFORM", platform);
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName("Hollowmere");
    QApplication::setDesktopFileName(AppIdentity::applicationId());
    QApplication::setApplicationVersion(AppIdentity::version());
    QApplication::setWindowIcon(AppIcon::icon());
    // No window at start and none in the taskbar: closing a dialog must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);

    if (environment.snapshot)
        DemoSnapshots::prepareApplication();

    QString noPrivateFolder;
    SingleInstance instance(SingleInstance::defaultDirectory(&noPrivateFolder));
    if (!environment.snapshot) {
        if (!noPrivateFolder.isEmpty())
            std::fprintf(stderr, "hollowmere: %s\n", qPrintable(noPrivateFolder));
        switch (instance.start()) {
        case SingleInstance::Role::primary:
            break;
        case SingleInstance::Role::secondary:
            return 0;
        case SingleInstance::Role::failed:
            std::fprintf(stderr, "hollowmere: %s\n", qPrintable(instance.error()));
            return 1;
        }
    }

    std::unique_ptr<Desktop> desktop =
        environment.snapshot ? OffscreenDesktop::create() : DesktopBackend::create();
    if (!desktop) {
        std::fprintf(stderr, "hollowmere: the desktop services cannot be reached\n");
        return 1;
    }
    // A capture job abandoned as stuck may still return into the desktop services: they are left
    // in place for the few moments the process still lives.
    const struct KeepForAbandonedCalls {
        std::unique_ptr<Desktop>& desktop;
        ~KeepForAbandonedCalls() {
            [[maybe_unused]] static Desktop* kept = nullptr;
            if (BoundedCalls::stillRunning() > 0)
                kept = desktop.release();
        }
    } keepForAbandonedCalls{desktop};

    AppDelegate delegate(*desktop, environment, Preferences::defaultPath());
    QObject::connect(&instance, &SingleInstance::reopenRequested, &delegate,
                     &AppDelegate::reopenRequested);
    // Logging out, `pkill` and Ctrl+C quit as the tray's Quit does; one arriving during the launch
    // is dealt with once the event loop runs.
    const QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::received, &delegate, &AppDelegate::quit);
    QObject::connect(&delegate, &AppDelegate::readyToQuit, &app, [] { QCoreApplication::exit(0); });
    switch (delegate.launch()) {
    case AppDelegate::Launch::running:
        return app.exec();
    case AppDelegate::Launch::failed:
        return 1;
    case AppDelegate::Launch::snapshot:
        return 0;
    }
    return 1;
}
