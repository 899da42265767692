#pragma once

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace hollowmere {

// The remote-desktop portal's restore token between runs, in a file of the application's state
// ($XDG_STATE_HOME/Hollowmere): with it the desktop restores the permission to control the
// keyboard without asking the user again. It is no secret, but it is kept out of the log and the
// file is the user's alone. Written in the background, whole or not at all.
class RestoreTokenFile {
  public:
    // $XDG_STATE_HOME (or ~/.local/state)/Hollowmere/remote-desktop-token.
    static std::filesystem::path defaultPath();

    explicit RestoreTokenFile(std::filesystem::path path = defaultPath());
    // Waits for the write under way, if any.
    ~RestoreTokenFile();
    RestoreTokenFile(const RestoreTokenFile&) = delete;
    RestoreTokenFile& operator=(const RestoreTokenFile&) = delete;

    // The token kept; empty when there is none or it cannot be read. A small read, once at
    // start.
    std::string read() const;
    // Replaces the kept token; empty removes it. Returns at once.
    void keep(std::string token);

  private:
    void writeLoop();
    bool write(const std::string& token) const;

    std::filesystem::path path_;
    std::mutex mutex_;
    std::optional<std::string> pending_;
    bool writing_ = false;
    std::thread writer_;
};

} // namespace hollowmere
