#include "XvfbServer.hpp"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hollowmere::test {

namespace {

constexpr int startAttempts = 4;
constexpr auto startLimit = std::chrono::seconds(30);

std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

} // namespace

XvfbServer::XvfbServer() {
    // A server that fails to come up is started again: one lost start on a loaded machine
    // must not fail the tests.
    for (int attempt = 1; attempt <= startAttempts; ++attempt) {
        std::string said;
        if (start(said)) {
            return;
        }
        std::cerr << "Xvfb start " << attempt << " of " << startAttempts << " failed"
                  << (said.empty() ? std::string(" without a word") : ":\n" + said) << "\n";
    }
}

bool XvfbServer::start(std::string& said) {
    char logPath[] = "/tmp/hm-xvfb-XXXXXX";
    const int log = mkstemp(logPath);
    if (log < 0) {
        return false;
    }
    unlink(logPath);
    int fds[2];
    if (pipe(fds) != 0) {
        close(log);
        return false;
    }
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        const std::string fd = std::to_string(fds[1]);
        // -noreset: the server otherwise starts over whenever its last client leaves, turning
        // away a client that connects meanwhile.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen",
               "0", "1024x768x24", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
        close(fds[0]);
        close(log);
        return false;
    }
    // Xvfb writes its display number once it accepts connections; an early end of the pipe
    // means it has exited.
    const auto deadline = std::chrono::steady_clock::now() + startLimit;
    std::string number;
    bool complete = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fds[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        char c;
        if (read(fds[0], &c, 1) != 1) {
            break;
        }
        if (c == '\n') {
            complete = true;
            break;
        }
        number += c;
    }
    close(fds[0]);
    if (complete && !number.empty()) {
        display_ = ":" + number;
        close(log);
        return true;
    }
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    said = readAll(log);
    close(log);
    return false;
}

XvfbServer::~XvfbServer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

} // namespace hollowmere::test
