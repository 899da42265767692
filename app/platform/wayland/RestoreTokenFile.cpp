#include "app/platform/wayland/RestoreTokenFile.hpp"

#include "app/platform/wayland/WaylandLog.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace hollowmere {

namespace fs = std::filesystem;

namespace {

// Tokens are short; anything longer is not one of ours.
constexpr std::size_t longestToken = 4096;

} // namespace

fs::path RestoreTokenFile::defaultPath() {
    fs::path state;
    if (const char* home = std::getenv("XDG_STATE_HOME"); home && *home == '/')
        state = home;
    else if (const char* user = std::getenv("HOME"); user && *user)
        state = fs::path(user) / ".local" / "state";
    else
        return {};
    return state / "Hollowmere" / "remote-desktop-token";
}

RestoreTokenFile::RestoreTokenFile(fs::path path) : path_(std::move(path)) {}

RestoreTokenFile::~RestoreTokenFile() {
    if (writer_.joinable())
        writer_.join();
}

std::string RestoreTokenFile::read() const {
    if (path_.empty())
        return {};
    std::ifstream in(path_, std::ios::binary);
    std::string token;
    std::getline(in, token);
    if (token.size() > longestToken)
        return {};
    return token;
}

void RestoreTokenFile::keep(std::string token) {
    if (path_.empty())
        return;
    std::lock_guard lock(mutex_);
    pending_ = std::move(token);
    if (writing_)
        return; // the writer takes the newest one next
    writing_ = true;
    // The last writer has let go of the flag and is about to end.
    if (writer_.joinable())
        writer_.join();
    writer_ = std::thread([this] { writeLoop(); });
}

void RestoreTokenFile::writeLoop() {
    pthread_setname_np(pthread_self(), "hm-token");
    for (;;) {
        std::string token;
        {
            std::lock_guard lock(mutex_);
            if (!pending_) {
                writing_ = false;
                return;
            }
            token = std::move(*pending_);
            pending_.reset();
        }
        if (!write(token))
            qCWarning(lcWayland, "paste: cannot keep the desktop's permission in %s: %s",
                      path_.c_str(), std::strerror(errno));
    }
}

bool RestoreTokenFile::write(const std::string& token) const {
    if (token.empty()) {
        std::error_code error;
        fs::remove(path_, error);
        return !error || error == std::errc::no_such_file_or_directory;
    }
    const fs::path folder = path_.parent_path();
    std::error_code error;
    fs::create_directories(folder.parent_path(), error);
    if (error) {
        errno = error.value();
        return false;
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    // Written beside it and renamed over it: a crash leaves the old token or the new one.
    const fs::path temporary = path_.string() + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const std::string text = token + '\n';
    bool written = true;
    for (std::size_t done = 0; written && done < text.size();) {
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        written = put > 0 || (put < 0 && errno == EINTR);
        done += put > 0 ? static_cast<std::size_t>(put) : 0;
    }
    written = written && ::fsync(fd) == 0;
    const int savedErrno = errno;
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), path_.c_str()) != 0) {
        const int failure = written ? errno : savedErrno;
        ::unlink(temporary.c_str());
        errno = failure;
        return false;
    }
    return true;
}

} // namespace hollowmere
