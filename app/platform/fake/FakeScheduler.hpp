#pragma once

#include "app/platform/Scheduler.hpp"

#include <cstdint>
#include <map>
#include <memory>

namespace hollowmere {

// Time that moves only when a test says so.
class FakeScheduler final : public Scheduler {
  public:
    std::unique_ptr<Timer> after(std::chrono::milliseconds delay, Task task) override;
    std::unique_ptr<Timer> every(std::chrono::milliseconds interval, Task task) override;

    // Moves the clock forward, running every task that falls due, in time order (tasks due at
    // the same time run in the order they were scheduled).
    void advance(std::chrono::milliseconds by);
    std::chrono::milliseconds now() const { return now_; }
    // Timers still waiting to fire.
    std::size_t pending() const;

  private:
    struct Entry {
        std::chrono::milliseconds interval{0};
        bool repeating = false;
        Task task;
    };
    class Handle;

    std::chrono::milliseconds now_{0};
    std::uint64_t nextSequence_ = 0;
    // (due time, sequence) -> entry.
    std::map<std::pair<std::chrono::milliseconds, std::uint64_t>, std::shared_ptr<Entry>> queue_;
};

} // namespace hollowmere
