// Hollowmere: a clipboard history that lives in the background of the desktop session.
#include "app/base/AppIcon.hpp"
#include "app/base/AppIdentity.hpp"
#include "app/base/Preferences.hpp"
#include "app/capture/BoundedCalls.hpp"
#include "app/panel/PanelController.hpp"
#include "app/platform/Desktop.hpp"
#include "app/platform/offscreen/OffscreenDesktop.hpp"
#include "app/platform/wayland/WaylandDesktopBackend.hpp"
#include "app/platform/x11/X11DesktopBackend.hpp"
#include "app/root/AppDelegate.hpp"
#include "app/root/BackendChoice.hpp"
#include "app/root/CommandLine.hpp"
#include "app/root/DemoSnapshots.hpp"
#include "app/root/QuitSignals.hpp"
#include "app/root/SingleInstance.hpp"
#include "app/root/Translations.hpp"
#include "app/settings/SettingsWindowController.hpp"

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>

using namespace hollowmere;

namespace {

// --toggle, --settings and --quit: handed to the running instance; no display is needed.
int sendToRunningInstance(CommandLine::Action action, int argc, char** argv) {
    QCoreApplication core(argc, argv);
    Translations::install(core);
    QString noPrivateFolder;
    SingleInstance instance(SingleInstance::defaultDirectory(&noPrivateFolder));
    const auto request = action == CommandLine::Action::toggle     ? SingleInstance::Request::toggle
                         : action == CommandLine::Action::settings ? SingleInstance::Request::settings
                                                                   : SingleInstance::Request::quit;
    switch (instance.send(request)) {
    case SingleInstance::Delivery::delivered:
        return 0;
    case SingleInstance::Delivery::notRunning:
        std::fprintf(stderr, "hollowmere: %s\n",
                     qPrintable(QCoreApplication::translate(
                                    "main", "Hollowmere is not running; start it with %1")
                                    .arg(QStringLiteral("\"hollowmere\""))));
        // Nothing to quit is what --quit wants.
        return action == CommandLine::Action::quit ? 0 : 1;
    case SingleInstance::Delivery::failed:
        break;
    }
    std::fprintf(stderr, "hollowmere: %s\n",
                 qPrintable(noPrivateFolder.isEmpty() ? instance.error() : noPrivateFolder));
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    const CommandLine::Action action = CommandLine::parse(argc, argv);
    switch (action) {
    case CommandLine::Action::help: {
        // No display is needed; the translations are.
        QCoreApplication core(argc, argv);
        Translations::install(core);
        std::fputs(CommandLine::usage().c_str(), stdout);
        return 0;
    }
    case CommandLine::Action::version:
        std::printf("%s\n", CommandLine::version().c_str());
        return 0;
    case CommandLine::Action::toggle:
    case CommandLine::Action::settings:
    case CommandLine::Action::quit:
        return sendToRunningInstance(action, argc, argv);
    case CommandLine::Action::run:
        break;
    }
    const AppDelegate::Environment environment = AppDelegate::Environment::fromProcess();
    const DesktopBackend* backend = nullptr;
    bool seesOnlyX11Copies = false;
    if (environment.snapshot) {
        // Pictures are drawn off-screen: no display is needed, and none is touched.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    } else {
        // The choice decides the platform of the application object, so it is made before that
        // object exists; a short-lived core application lets it speak the user's language.
        const BackendChoice choice = [&] {
            QCoreApplication early(argc, argv);
            Translations::install(early);
            const QByteArray forced = qgetenv("HOLLOWMERE_BACKEND");
            return BackendChoice::choose(
                forced.isEmpty() ? std::nullopt : std::optional<std::string>(forced.toStdString()),
                !qgetenv("WAYLAND_DISPLAY").isEmpty(), waylandDesktopBackend().unavailableReason,
                x11DesktopBackend().unavailableReason);
        }();
        switch (choice.backend) {
        case BackendChoice::Backend::none:
            std::fprintf(stderr, "hollowmere: %s\n", choice.message.c_str());
            return 1;
        case BackendChoice::Backend::wayland:
            backend = &waylandDesktopBackend();
            break;
        case BackendChoice::Backend::x11:
            backend = &x11DesktopBackend();
            break;
        }
        if (!choice.message.empty())
            std::fprintf(stderr, "hollowmere: %s\n", choice.message.c_str());
        seesOnlyX11Copies = choice.seesOnlyX11Copies;
        if (backend->qtPlatformName)
            qputenv("QT_QPA_PLATFORM", backend->qtPlatformName);
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName("Hollowmere");
    QApplication::setDesktopFileName(AppIdentity::applicationId());
    QApplication::setApplicationVersion(AppIdentity::version());
    // The user's language (LANGUAGE, LC_ALL, LC_MESSAGES, LANG), before any text is made.
    Translations::install(app);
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
        environment.snapshot ? OffscreenDesktop::create() : backend->create();
    if (!desktop) {
        std::fprintf(stderr, "hollowmere: %s\n",
                     qPrintable(QCoreApplication::translate(
                         "main", "the desktop services cannot be reached")));
        return 1;
    }
    desktop->seesOnlyX11Copies = seesOnlyX11Copies;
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
    // The command-line commands: what a compositor's key binding runs where the program cannot
    // take a shortcut itself.
    QObject::connect(&instance, &SingleInstance::toggleRequested, &delegate, [&delegate] {
        if (PanelController* panel = delegate.panel())
            panel->toggle();
    });
    QObject::connect(&instance, &SingleInstance::settingsRequested, &delegate, [&delegate] {
        if (SettingsWindowController* settings = delegate.settings())
            settings->show();
    });
    QObject::connect(&instance, &SingleInstance::quitRequested, &delegate, &AppDelegate::quit);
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
