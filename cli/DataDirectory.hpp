#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace hollowmere::DataDirectory {

// Looks up an environment variable; absent when it is not set.
using Environment = std::function<std::optional<std::string>(const std::string& name)>;

// The application's data directory: "$XDG_DATA_HOME/Hollowmere", else
// "$HOME/.local/share/Hollowmere". A relative or empty XDG_DATA_HOME (or HOME) is ignored, as
// the XDG base directory rules require; without a usable HOME the password database's home
// directory is used. Absent when no home directory can be found at all.
std::optional<std::filesystem::path> resolve(const Environment& environment);

// The same, read from this process's environment.
std::optional<std::filesystem::path> resolve();

} // namespace hollowmere::DataDirectory
