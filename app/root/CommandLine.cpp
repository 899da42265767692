/*
 * Reads the program's own options from argv and supplies the help and version texts. parse() looks
 * at the arguments in order from argv[1] and returns on the first option it knows, so "--toggle
 * --quit" gives toggle. Arguments it does not know are passed over, and "--" stops the scan, so
 * nothing after it counts. usage() returns the help text through Qt's translation lookup under the
 * "CommandLine" context, and version() joins the program name with AppIdentity's version string.
 */
#include "app/root/CommandLine.hpp"

#include "app/base/AppIdentity.hpp"

#include <QCoreApplication>

#include <string_view>

namespace hollowmere {

CommandLine::Action CommandLine::parse(int argc, const char* const* argv) {
    // argv[0] is the program's own path and is skipped; with argc of 1 or less the loop does not
    // run and the answer is run.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Everything after "--" is left alone: "hollowmere -- --quit" runs the program rather than
        // quitting the running one.
        if (arg == "--") {
            break;
        }
        if (arg == "-h" || arg == "--help") {
            return Action::help;
        }
        if (arg == "--version") {
            return Action::version;
        }
        if (arg == "--toggle") {
            return Action::toggle;
        }
        if (arg == "--settings") {
            return Action::settings;
        }
        if (arg == "--quit") {
            return Action::quit;
        }
    }
    return Action::run;
}

std::string CommandLine::usage() {
    // In the user's language once the translations are installed.
    return QCoreApplication::translate("CommandLine", "Usage: hollowmere [--help | --version | --toggle | --settings | --quit]\n"
           "\n"
           "Keeps a history of what you copy on the desktop (X11 or Wayland) and gives it back\n"
           "through a search panel opened with a global shortcut (Ctrl+Alt+V by default). It\n"
           "runs in the background; starting it again while it runs asks the running one to\n"
           "show itself.\n"
           "\n"
           "  -h, --help     show this help and exit\n"
           "      --version  show the version and exit\n"
           "      --toggle   open the running Hollowmere's panel, or close it when open\n"
           "      --settings open the running Hollowmere's settings\n"
           "      --quit     quit the running Hollowmere\n"
           "\n"
           "On Wayland no program may take a global shortcut by itself: bind a key to\n"
           "\"hollowmere --toggle\" in the compositor (for sway:\n"
           "\"bindsym Ctrl+Alt+v exec hollowmere --toggle\").\n"
           "HOLLOWMERE_BACKEND=wayland or =x11 forces the desktop backend.\n"
           "\n"
           "To stop it, press Ctrl+C in the terminal it was started from, or run\n"
           "\"hollowmere --quit\". The history lives in $XDG_DATA_HOME/Hollowmere\n"
           "(~/.local/share/Hollowmere) and the settings in\n"
           "$XDG_CONFIG_HOME/Hollowmere/Hollowmere.conf; hollowmere-cli reads and changes the\n"
           "history from the shell.\n")
        .toStdString();
}

std::string CommandLine::version() {
    return "hollowmere " + AppIdentity::version().toStdString();
}

} // namespace hollowmere
