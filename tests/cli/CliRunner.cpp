/*
 * Starts the built hollowmere-cli as a child process through posix_spawn and collects its exit
 * status, standard output and standard error. Each spawn writes the input to a numbered file in
 * the work directory and points the child's standard input and output either at files or, for a
 * terminal run, at a pseudo-terminal slave; standard error always goes to a file. File output is
 * read back only after waitpid returns, while terminal output is drained as it arrives. The
 * environment map set up by the constructor is the whole environment the child sees.
 */
#include "cli/CliRunner.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vips/vips.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace hollowmere::test {

namespace fs = std::filesystem;

namespace {

// Descriptors closed on every path out of the runner.
class Fd {
  public:
    // Owns at most one descriptor, with -1 meaning none; copying is deleted so that a descriptor
    // is closed exactly once.
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // The current descriptor is closed before the new one is taken; calling it with no argument
    // just closes.
    void reset(int fd = -1) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

  private:
    int fd_;
};

// Turns a failed system call into an exception, which the Fd destructors unwind past, closing the
// descriptors.
void check(bool ok, const std::string& what) {
    if (!ok) {
        throw std::runtime_error("cli runner: " + what + " failed");
    }
}

} // namespace

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as raw bytes; a file that can't be opened yields an empty string.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

CliRunner::CliRunner(fs::path workDir) : workDir_(std::move(workDir)) {
    // HOME sits under the work directory, so the program's default data location never reaches the
    // real user's files; PATH and TZ are fixed so results don't depend on the machine running the
    // test.
    environment["HOME"] = (workDir_ / "home").string();
    environment["PATH"] = "/usr/bin:/bin";
    environment["TZ"] = "UTC";
    // Only the sanitizer settings that are set in the test's own environment are copied, so the
    // child runs under the same settings.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) {
            environment[name] = value;
        }
    }
}

CliResult CliRunner::run(const std::vector<std::string>& args, const std::string& input) const {
    return spawn(args, input, false);
}

CliResult CliRunner::runOnTerminal(const std::vector<std::string>& args) const {
    return spawn(args, {}, true);
}

CliResult CliRunner::spawn(const std::vector<std::string>& args, const std::string& input,
                           bool terminal) const {
    // The counter is shared by every runner in the process, so each run gets its own file names:
    // the third run of the process writes run3.in, run3.out and run3.err.
    static int runs = 0;
    const std::string stem = "run" + std::to_string(++runs);
    const fs::path inPath = workDir_ / (stem + ".in");
    const fs::path outPath = workDir_ / (stem + ".out");
    const fs::path errPath = workDir_ / (stem + ".err");
    {
        std::ofstream in(inPath, std::ios::binary);
        in << input;
    }

    Fd master;
    Fd slave;
    if (terminal) {
        // grantpt and unlockpt must succeed before the slave side can be opened; O_NOCTTY keeps
        // this process from taking the terminal as its controlling terminal.
        master.reset(::posix_openpt(O_RDWR | O_NOCTTY));
        check(master.get() >= 0 && ::grantpt(master.get()) == 0 && ::unlockpt(master.get()) == 0,
              "pseudo-terminal");
        slave.reset(::open(::ptsname(master.get()), O_RDWR | O_NOCTTY));
        check(slave.get() >= 0, "opening the terminal");
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (terminal) {
        // In terminal mode the input string is still written to its file but never connected to
        // the child.
        posix_spawn_file_actions_adddup2(&actions, slave.get(), STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, slave.get(), STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, inPath.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The child starts in the work directory, so relative paths it uses resolve there.
    posix_spawn_file_actions_addchdir_np(&actions, workDir_.c_str());

    // argv[0] is the program path; the char pointers taken below stay valid because argStrings and
    // envStrings are not resized afterwards.
    std::vector<std::string> argStrings{HOLLOWMERE_CLI_PATH};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : argStrings) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> envStrings;
    for (const auto& [name, value] : environment) {
        envStrings.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (auto& entry : envStrings) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    pid_t pid = 0;
    const int spawned =
        ::posix_spawn(&pid, HOLLOWMERE_CLI_PATH, &actions, nullptr, argv.data(), envp.data());
    // The file actions are destroyed before the check, so they are freed even when the spawn
    // failed.
    posix_spawn_file_actions_destroy(&actions);
    check(spawned == 0, "starting hollowmere-cli");
    // The parent closes its copy of the slave at once; otherwise the terminal would stay open
    // after the child exits and the read loop below would never end with EIO.
    slave.reset();

    CliResult result;
    if (terminal) {
        // Drain the terminal while the program runs, so that it never blocks on a full buffer;
        // once the program is gone and the terminal closed, reading ends with EIO.
        char buffer[4096];
        for (;;) {
            const auto n = ::read(master.get(), buffer, sizeof buffer);
            if (n > 0) {
                result.out.append(buffer, static_cast<std::size_t>(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                break;
            }
        }
    }
    int status = 0;
    // An interrupted wait is retried; any other failure throws.
    while (::waitpid(pid, &status, 0) < 0) {
        check(errno == EINTR, "waiting for hollowmere-cli");
    }
    // A child killed by a signal reports -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (!terminal) {
        // The output file is read only now, after the child has exited and finished writing it.
        result.out = readFile(outPath);
    }
    result.err = readFile(errPath);
    return result;
}

std::string blackImage(int width, int height, const char* suffix) {
    // The static local runs VIPS_INIT once per process; later calls only re-check the stored
    // result.
    static const bool initialised = VIPS_INIT("cli_tests") == 0;
    EXPECT_TRUE(initialised);
    VipsImage* image = nullptr;
    // vips_black makes a three-band image with every pixel zero, which is then encoded into the
    // file type given by the suffix.
    EXPECT_EQ(vips_black(&image, width, height, "bands", 3, nullptr), 0);
    void* buffer = nullptr;
    std::size_t length = 0;
    EXPECT_EQ(vips_image_write_to_buffer(image, suffix, &buffer, &length, nullptr), 0);
    std::string data(static_cast<const char*>(buffer), length);
    // The encoded bytes are copied into the string first, so the libvips buffer and the image can
    // be released before returning.
    g_free(buffer);
    g_object_unref(image);
    return data;
}

} // namespace hollowmere::test
