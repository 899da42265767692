#pragma once

#include "app/platform/SystemShortcuts.hpp"

#include <map>
#include <set>

namespace hollowmere {

// System shortcuts as a table a test fills: every identifier not in `enabled` is on.
class FakeSystemShortcuts final : public SystemShortcuts {
  public:
    bool isAvailable() const override { return available; }
    bool isEnabled(int identifier) const override;
    int setEnabled(int identifier, bool on) override;

    bool available = true;
    std::map<int, bool> enabled;
    // Identifiers whose switching fails with error 1000.
    std::set<int> failing;
};

} // namespace hollowmere
