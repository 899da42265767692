/*
 * Keeps a list a test sets under a mutex; entries ignores the locales and returns a copy, so
 * readers and setEntries may run on different threads.
 */
#include "app/platform/fake/FakeInstalledApps.hpp"

namespace hollowmere {

std::vector<DesktopEntry> FakeInstalledApps::entries(const std::vector<std::string>&) const {
    const std::lock_guard lock(mutex_);
    return entries_;
}

void FakeInstalledApps::setEntries(std::vector<DesktopEntry> entries) {
    const std::lock_guard lock(mutex_);
    entries_ = std::move(entries);
}

} // namespace hollowmere
