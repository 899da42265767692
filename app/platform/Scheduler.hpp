#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace hollowmere {

// Timers on the GUI thread, behind an interface so that tests can run time by hand.
class Scheduler {
  public:
    using Task = std::function<void()>;

    // A running timer; destroying it stops it.
    class Timer {
      public:
        virtual ~Timer() = default;

      protected:
        Timer() = default;
    };

    virtual ~Scheduler() = default;

    // Runs task once, after delay.
    [[nodiscard]] virtual std::unique_ptr<Timer> after(std::chrono::milliseconds delay,
                                                       Task task) = 0;
    // Runs task every interval until the timer is destroyed.
    [[nodiscard]] virtual std::unique_ptr<Timer> every(std::chrono::milliseconds interval,
                                                       Task task) = 0;

  protected:
    Scheduler() = default;
};

} // namespace hollowmere
