#include "app/platform/QtScheduler.hpp"

#include <QTimer>

namespace hollowmere {

namespace {

class QtTimer final : public Scheduler::Timer {
  public:
    QtTimer(std::chrono::milliseconds interval, bool repeating, Scheduler::Task task)
        : timer_(new QTimer) {
        // Step-paste delays are tens of milliseconds; coarse timers may be 5% late.
        timer_->setTimerType(Qt::PreciseTimer);
        timer_->setSingleShot(!repeating);
        timer_->setInterval(interval);
        QObject::connect(timer_, &QTimer::timeout, timer_, [task = std::move(task)] {
            // The task may destroy this handle: run a copy of it.
            auto run = task;
            run();
        });
        timer_->start();
    }

    ~QtTimer() override {
        // The handle may be destroyed by its own task while the QTimer is still emitting.
        timer_->stop();
        QObject::disconnect(timer_, nullptr, nullptr, nullptr);
        timer_->deleteLater();
    }

    QtTimer(const QtTimer&) = delete;
    QtTimer& operator=(const QtTimer&) = delete;

  private:
    QTimer* timer_;
};

} // namespace

std::unique_ptr<Scheduler::Timer> QtScheduler::after(std::chrono::milliseconds delay, Task task) {
    return std::make_unique<QtTimer>(delay, false, std::move(task));
}

std::unique_ptr<Scheduler::Timer> QtScheduler::every(std::chrono::milliseconds interval,
                                                     Task task) {
    return std::make_unique<QtTimer>(interval, true, std::move(task));
}

} // namespace hollowmere
