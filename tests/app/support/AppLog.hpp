#pragma once

#include <string>
#include <vector>

namespace hollowmere::test {

// Collects what the application says in its "app" log category while this lives, from any
// thread; lines of other categories are dropped. One at a time.
class AppLog {
  public:
    enum class Kept {
        // Critical lines only: notes such as the missing tray of the offscreen platform are
        // no failures.
        errors,
        every,
    };

    explicit AppLog(Kept kept = Kept::errors);
    ~AppLog();
    AppLog(const AppLog&) = delete;
    AppLog& operator=(const AppLog&) = delete;

    // What was said so far, oldest first.
    std::vector<std::string> lines() const;
};

} // namespace hollowmere::test
