#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace hollowmere {

// One worker thread running tasks one after another, in the order they were queued. A task that
// throws is logged as a failed capture and the queue goes on with the next.
class SerialQueue {
  public:
    explicit SerialQueue(std::string name);
    // Drops the tasks not started yet and waits for the running one.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(std::function<void()> task);

  private:
    void run();

    std::string name_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace hollowmere
