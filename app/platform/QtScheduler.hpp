#pragma once

#include "app/platform/Scheduler.hpp"

namespace hollowmere {

// Scheduler on QTimer, for the GUI thread of the running application.
class QtScheduler final : public Scheduler {
  public:
    std::unique_ptr<Timer> after(std::chrono::milliseconds delay, Task task) override;
    std::unique_ptr<Timer> every(std::chrono::milliseconds interval, Task task) override;
};

} // namespace hollowmere
