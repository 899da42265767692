#pragma once

#include "app/platform/KeyObserver.hpp"

#include <optional>

namespace hollowmere {

// A key observer a test types into. `available` false makes start fail.
class FakeKeyObserver final : public KeyObserver {
  public:
    bool start(std::uint32_t keyCode) override;
    void stop() override;
    bool isEnabled() const override { return watched.has_value() && enabled; }
    bool restart() override;

    // Reports a key event when it is the watched key and the observer works, as the real one
    // would.
    void report(const ObservedKey& key);
    // The recording breaks down: isEnabled turns false and onDisabled runs when `notify`.
    void fail(bool notify);

    bool available = true;
    std::optional<std::uint32_t> watched;
    bool enabled = false;
    int starts = 0;
    int restarts = 0;
};

} // namespace hollowmere
