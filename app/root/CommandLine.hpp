#pragma once

#include <string>

namespace hollowmere {

// The program's own options, looked at before anything starts: --help and --version answer
// and exit without a display, a second instance or the history. Everything else is left to Qt.
struct CommandLine {
    enum class Action { run, help, version };

    // The first of -h, --help and --version decides; without one the program runs.
    static Action parse(int argc, const char* const* argv);

    // What --help prints.
    static std::string usage();
    // What --version prints: the program name and its version.
    static std::string version();
};

} // namespace hollowmere
