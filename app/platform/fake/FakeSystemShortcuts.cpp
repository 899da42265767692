/*
 * Missing identifiers read as enabled; setEnabled leaves failing identifiers unchanged and returns
 * 1000, otherwise it stores the state and returns 0.
 */
#include "app/platform/fake/FakeSystemShortcuts.hpp"

namespace hollowmere {

bool FakeSystemShortcuts::isEnabled(int identifier) const {
    const auto it = enabled.find(identifier);
    return it == enabled.end() || it->second;
}

int FakeSystemShortcuts::setEnabled(int identifier, bool on) {
    if (failing.count(identifier)) {
        return 1000;
    }
    enabled[identifier] = on;
    return 0;
}

} // namespace hollowmere
