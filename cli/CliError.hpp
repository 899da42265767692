#pragma once

#include <stdexcept>
#include <string>

namespace hollowmere {

// The exit statuses scripts can rely on.
enum class ExitStatus : int {
    ok = 0,
    failed = 1,     // no such entry, or another failure while carrying out a command
    usage = 2,      // bad arguments or unusable input
    cannotOpen = 3, // the history cannot be opened or is busy
};

// A failure the program reports as one line on standard error: what failed and what to do.
class CliError : public std::runtime_error {
  public:
    CliError(ExitStatus status, const std::string& message)
        : std::runtime_error(message), status_(status) {}

    ExitStatus status() const noexcept { return status_; }

  private:
    ExitStatus status_;
};

} // namespace hollowmere
