/*
 * Stores the directories given at construction and hands them, with the requested locales, to
 * DesktopEntries::readAll on each entries() call.
 */
#include "app/platform/xdg/XdgInstalledApps.hpp"

namespace hollowmere {

XdgInstalledApps::XdgInstalledApps(std::vector<std::filesystem::path> dirs)
    : dirs_(std::move(dirs)) {}

std::vector<DesktopEntry> XdgInstalledApps::entries(const std::vector<std::string>& locales) const {
    return DesktopEntries::readAll(dirs_, locales);
}

} // namespace hollowmere
