#pragma once

#include <string>

namespace hollowmere {

// The program's own options, looked at before anything starts: --help and --version answer
// and exit without a display, a second instance or the history; --toggle, --settings and
// --quit hand their command to the running instance and exit. Everything else is left to Qt.
struct CommandLine {
    enum class Action { run, help, version, toggle, settings, quit };

    // The first of the program's options decides; without one the program runs.
    static Action parse(int argc, const char* const* argv);

    // What --help prints.
    static std::string usage();
    // What --version prints: the program name and its version.
    static std::string version();
};

} // namespace hollowmere
