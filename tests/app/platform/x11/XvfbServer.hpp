#pragma once

#include <string>
#include <sys/types.h>

namespace hollowmere::test {

// A private X server for one test process. Xvfb picks a free display number itself, so tests
// running in parallel never meet.
class XvfbServer {
  public:
    XvfbServer();
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool running() const { return pid_ > 0 && !display_.empty(); }
    // ":N"
    const std::string& display() const { return display_; }

  private:
    // One try; on failure `said` holds what the server wrote to standard error.
    bool start(std::string& said);

    pid_t pid_ = -1;
    std::string display_;
};

} // namespace hollowmere::test
