#include "app/capture/BoundedCalls.hpp"

#include "app/base/AppLog.hpp"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace hollowmere {

namespace {

std::atomic<int> abandonedRunning{0};

} // namespace

// Shared with every call's thread, so an abandoned thread never touches a freed object.
struct BoundedCalls::State {
    std::mutex mutex;
    std::condition_variable changed;
    bool cancelled = false;
};

BoundedCalls::BoundedCalls() : state_(std::make_shared<State>()) {}

BoundedCalls::~BoundedCalls() {
    cancel();
}

void BoundedCalls::cancel() {
    {
        std::lock_guard lock(state_->mutex);
        state_->cancelled = true;
    }
    state_->changed.notify_all();
}

int BoundedCalls::stillRunning() {
    return abandonedRunning.load();
}

bool BoundedCalls::wait(const char* what, std::chrono::milliseconds limit,
                        std::function<void()> work) {
    struct Call {
        bool finished = false;
        bool abandoned = false;
    };
    auto call = std::make_shared<Call>();
    {
        std::lock_guard lock(state_->mutex);
        if (state_->cancelled)
            return false;
    }
    std::thread([state = state_, call, work = std::move(work)] {
        pthread_setname_np(pthread_self(), "hm-bounded");
        try {
            work();
        } catch (const std::exception& error) {
            qCCritical(lcApp, "capture failed: %s", error.what());
        } catch (...) {
            qCCritical(lcApp, "capture failed: unknown error");
        }
        {
            std::lock_guard lock(state->mutex);
            call->finished = true;
            if (call->abandoned)
                abandonedRunning.fetch_sub(1);
        }
        state->changed.notify_all();
    }).detach();

    std::unique_lock lock(state_->mutex);
    const bool finished =
        state_->changed.wait_for(lock, limit, [&] { return call->finished || state_->cancelled; });
    if (finished && call->finished)
        return true;
    call->abandoned = true;
    abandonedRunning.fetch_add(1);
    if (state_->cancelled)
        qCWarning(lcApp, "capture: %s had not ended at quit; abandoned", what);
    else
        qCWarning(lcApp, "capture: %s did not end within %lld ms; abandoned, the capture goes on",
                  what, static_cast<long long>(limit.count()));
    return false;
}

} // namespace hollowmere
