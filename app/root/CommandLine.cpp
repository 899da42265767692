#include "app/root/CommandLine.hpp"

#include "app/base/AppIdentity.hpp"

#include <string_view>

namespace hollowmere {

CommandLine::Action CommandLine::parse(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") {
            break;
        }
        if (arg == "-h" || arg == "--help") {
            return Action::help;
        }
        if (arg == "--version") {
            return Action::version;
        }
    }
    return Action::run;
}

std::string CommandLine::usage() {
    return "Usage: hollowmere [--help | --version]\n"
           "\n"
           "Keeps a history of what you copy on the X11 desktop and gives it back through a\n"
           "search panel opened with a global shortcut (Ctrl+Alt+V by default). It runs in the\n"
           "background; starting it again while it runs asks the running one to show itself.\n"
           "\n"
           "  -h, --help     show this help and exit\n"
           "      --version  show the version and exit\n"
           "\n"
           "To stop it, press Ctrl+C in the terminal it was started from, or run\n"
           "\"pkill -x hollowmere\". The history lives in $XDG_DATA_HOME/Hollowmere\n"
           "(~/.local/share/Hollowmere) and the settings in\n"
           "$XDG_CONFIG_HOME/Hollowmere/Hollowmere.conf; hollowmere-cli reads and changes the\n"
           "history from the shell.\n";
}

std::string CommandLine::version() {
    return "hollowmere " + AppIdentity::version().toStdString();
}

} // namespace hollowmere
