/*
 * Models observing as a watched key plus an enabled flag: start sets both, stop clears both, and
 * fail clears only the flag, so restart can resume the same key.
 */
#include "app/platform/fake/FakeKeyObserver.hpp"

namespace hollowmere {

bool FakeKeyObserver::start(std::uint32_t keyCode) {
    ++starts;
    stop();
    if (!available) {
        return false;
    }
    watched = keyCode;
    enabled = true;
    return true;
}

void FakeKeyObserver::stop() {
    watched.reset();
    enabled = false;
}

bool FakeKeyObserver::restart() {
    ++restarts;
    if (!watched || !available) {
        return false;
    }
    enabled = true;
    return true;
}

void FakeKeyObserver::report(const ObservedKey& key) {
    // isEnabled is checked first, so watched is dereferenced only while it holds a key.
    if (isEnabled() && key.keyCode == *watched && onKey) {
        onKey(key);
    }
}

void FakeKeyObserver::fail(bool notify) {
    enabled = false;
    if (notify && onDisabled) {
        onDisabled();
    }
}

} // namespace hollowmere
