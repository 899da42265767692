// The desktop portal's global shortcuts on the session bus, as KDE Plasma or Hyprland run it:
// prints "ready" once it owns org.freedesktop.portal.Desktop, then "bound ID TRIGGER" for each
// shortcut a client binds (TRIGGER "-" when none was proposed). Each line "activate" on its
// standard input presses the shortcut bound last; the end of the input ends it.
#include "StandInPortal.hpp"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    hollowmere::test::StandInPortal portal(QDBusConnection::sessionBus());
    if (!portal.registered) {
        std::fprintf(stderr, "cannot own org.freedesktop.portal.Desktop on the session bus\n");
        return 1;
    }
    portal.onBound = [](const hollowmere::test::StandInPortal::Binding& binding) {
        std::printf("bound %s %s\n", qPrintable(binding.id),
                    binding.trigger.isEmpty() ? "-" : qPrintable(binding.trigger));
        std::fflush(stdout);
    };
    std::string pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (line == "activate" && !portal.bindings.empty())
                portal.activate(portal.bindings.back().session, portal.bindings.back().id);
        }
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
