#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace hollowmere {

// Runs calls that can hang for good (a file on a stalled mount, a service that never answers) on
// a thread of their own and waits for each until its time is up. A call still running then is
// abandoned: logged, its result dropped, its thread left to end on its own. Whoever waits is
// never held longer, so one stuck call cannot stop the work queued behind it, or quitting.
class BoundedCalls {
  public:
    BoundedCalls();
    // Ends a wait in progress, as cancel() does.
    ~BoundedCalls();
    BoundedCalls(const BoundedCalls&) = delete;
    BoundedCalls& operator=(const BoundedCalls&) = delete;

    // The call's result, or nothing when it has not returned within `limit` or the calls were
    // cancelled. `what` names the call in the log. `work` must not use anything that can go
    // before the process ends; whatever it captures by value lives as long as its thread.
    template <typename T>
    std::optional<T> run(const char* what, std::chrono::milliseconds limit,
                         std::function<T()> work) {
        auto result = std::make_shared<std::optional<T>>();
        const bool done = wait(what, limit, [result, work = std::move(work)] { *result = work(); });
        if (!done)
            return std::nullopt;
        return std::move(*result);
    }

    // Ends the wait in progress now; later calls are not started. For quitting.
    void cancel();

    // Abandoned calls, in the whole program, that have not returned yet.
    static int stillRunning();

  private:
    struct State;
    bool wait(const char* what, std::chrono::milliseconds limit, std::function<void()> work);

    std::shared_ptr<State> state_;
};

} // namespace hollowmere
