#include "app/base/SerialQueue.hpp"

#include "app/base/AppLog.hpp"

#include <pthread.h>

#include <exception>

namespace hollowmere {

SerialQueue::SerialQueue(std::string name) : name_(std::move(name)) {
    thread_ = std::thread([this] { run(); });
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        tasks_.clear();
    }
    wake_.notify_one();
    thread_.join();
}

void SerialQueue::async(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void SerialQueue::run() {
    // Thread names are limited to 15 characters; they show up in debuggers and top.
    pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (stopping_)
                return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // A task that throws costs only itself: the thread, and every task behind it, go on.
        try {
            task();
        } catch (const std::exception& error) {
            qCCritical(lcApp, "capture failed: %s", error.what());
        } catch (...) {
            qCCritical(lcApp, "capture failed: unknown error");
        }
    }
}

} // namespace hollowmere
