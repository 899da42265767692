// Hollowmere: a clipboard history that lives in the background of the desktop session.
#include "app/base/AppIcon.hpp"
#include "app/base/AppIdentity.hpp"
#include "app/base/Preferences.hpp"
#include "app/platform/Desktop.hpp"
#include "app/platform/offscreen/OffscreenDesktop.hpp"
#include "app/root/AppDelegate.hpp"
#include "app/root/CommandLine.hpp"
#include "app/root/DemoSnapshots.hpp"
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

    SingleInstance instance(SingleInstance::defaultDirectory());
    if (!environment.snapshot) {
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

    const std::unique_ptr<Desktop> desktop =
        environment.snapshot ? OffscreenDesktop::create() : DesktopBackend::create();
    if (!desktop) {
        std::fprintf(stderr, "hollowmere: the desktop services cannot be reached\n");
        return 1;
    }

    AppDelegate delegate(*desktop, environment, Preferences::defaultPath());
    QObject::connect(&instance, &SingleInstance::reopenRequested, &delegate,
                     &AppDelegate::reopenRequested);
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
