/*
 * Runs tasks on a virtual clock: after and every queue shared entries keyed by due time and
 * sequence number, advance pops due entries in key order and runs them, and destroying a returned
 * Handle cancels its entry by emptying the task.
 */
#include "app/platform/fake/FakeScheduler.hpp"

namespace hollowmere {

class FakeScheduler::Handle final : public Scheduler::Timer {
  public:
    explicit Handle(std::weak_ptr<Entry> entry) : entry_(std::move(entry)) {}
    ~Handle() override {
        // The entry stays in the queue but does nothing; advance() drops it.
        if (auto entry = entry_.lock()) {
            entry->task = nullptr;
        }
    }

  private:
    std::weak_ptr<Entry> entry_;
};

std::unique_ptr<Scheduler::Timer> FakeScheduler::after(std::chrono::milliseconds delay, Task task) {
    auto entry = std::make_shared<Entry>(Entry{delay, false, std::move(task)});
    // The sequence breaks ties: two tasks due at 100 ms run in scheduling order, since (100, 3)
    // sorts before (100, 4).
    queue_.emplace(std::make_pair(now_ + delay, nextSequence_++), entry);
    return std::make_unique<Handle>(entry);
}

std::unique_ptr<Scheduler::Timer> FakeScheduler::every(std::chrono::milliseconds interval,
                                                       Task task) {
    auto entry = std::make_shared<Entry>(Entry{interval, true, std::move(task)});
    queue_.emplace(std::make_pair(now_ + interval, nextSequence_++), entry);
    return std::make_unique<Handle>(entry);
}

void FakeScheduler::advance(std::chrono::milliseconds by) {
    const auto end = now_ + by;
    while (!queue_.empty() && queue_.begin()->first.first <= end) {
        auto node = queue_.extract(queue_.begin());
        auto entry = node.mapped();
        now_ = node.key().first;
        if (!entry->task) {
            continue;
        }
        if (entry->repeating) {
            // Rescheduled before the call, so a 10 ms timer advanced by 25 ms fires at 10 and 20,
            // then waits for 30; the clock is set to each due time first.
            queue_.emplace(std::make_pair(now_ + entry->interval, nextSequence_++), entry);
        }
        // A copy runs, so the task may destroy its own Handle, which empties entry->task, without
        // destroying the function being executed.
        auto task = entry->task;
        if (!entry->repeating) {
            entry->task = nullptr;
        }
        task();
    }
    now_ = end;
}

std::size_t FakeScheduler::pending() const {
    std::size_t count = 0;
    for (const auto& [key, entry] : queue_) {
        count += entry->task ? 1 : 0;
    }
    return count;
}

} // namespace hollowmere
