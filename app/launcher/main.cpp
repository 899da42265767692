// The `hollowmere` command. The application links Qt, the desktop backends and the image
// libraries, whose loading alone takes a sizeable fraction of a second: too long for a
// compositor key binding that runs `hollowmere --toggle` to open the panel. So this small
// program hands --toggle, --settings and --quit to the running instance itself, and starts
// the application for everything else (or when that hand-over does not work at once, so that
// the application's own retries, messages and translations apply).
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Whether `path` is a folder of this user's that no one else may enter: the single-instance
// socket lives only in such a folder.
bool isPrivateFolder(const std::string& path) {
    struct stat facts {};
    return !path.empty() && path.front() == '/' && ::stat(path.c_str(), &facts) == 0 &&
           S_ISDIR(facts.st_mode) && facts.st_uid == ::geteuid() && (facts.st_mode & 077) == 0;
}

// The folder the running instance listens in, chosen as the application chooses it.
std::string instanceFolder() {
    const std::string uid = std::to_string(::geteuid());
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && isPrivateFolder(runtime))
        return runtime;
    if (isPrivateFolder("/run/user/" + uid))
        return "/run/user/" + uid;
    const char* temporary = std::getenv("TMPDIR");
    const std::string shared = temporary && temporary[0] == '/' ? temporary : "/tmp";
    const std::string own = shared + "/hollowmere-" + uid;
    return isPrivateFolder(own) ? own : std::string();
}

// Sends `line` to the running instance; true when it answered that it took it.
bool handOver(std::string_view line) {
    const std::string folder = instanceFolder();
    if (folder.empty())
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = folder + "/" HOLLOWMERE_APP_ID ".socket";
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool taken = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size())) {
        // The answer is one short line; an instance that does not give it within two seconds
        // is left to the application's own patience and messages.
        std::string answer;
        pollfd ready{fd, POLLIN, 0};
        while (answer.find('\n') == std::string::npos && ::poll(&ready, 1, 2000) == 1) {
            char buffer[64];
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            answer.append(buffer, static_cast<std::size_t>(got));
        }
        taken = answer == "ok\n";
    }
    ::close(fd);
    return taken;
}

// The application's program: beside this one in a build tree; installed, in the folder for
// programs that are not commands, found from this one's folder so that a moved install tree
// (a package being built) works too.
std::string applicationProgram() {
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return {};
    std::string folder(self, static_cast<std::size_t>(length));
    folder.erase(folder.rfind('/') + 1);
    for (const std::string& candidate :
         {folder + "hollowmere-app", folder + HOLLOWMERE_APP_FROM_BINDIR}) {
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return folder + HOLLOWMERE_APP_FROM_BINDIR;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2) {
        const std::string_view option = argv[1];
        const char* line = option == "--toggle"     ? "toggle\n"
                           : option == "--settings" ? "settings\n"
                           : option == "--quit"     ? "quit\n"
                                                    : nullptr;
        if (line && handOver(line))
            return 0;
    }
    const std::string program = applicationProgram();
    if (!program.empty())
        ::execv(program.c_str(), argv);
    std::fprintf(stderr, "hollowmere: cannot start the application %s: %s\n", program.c_str(),
                 std::strerror(errno));
    return 127;
}
