#pragma once

#include "app/platform/InstalledApps.hpp"
#include "app/platform/xdg/DesktopEntries.hpp"

#include <filesystem>
#include <vector>

namespace hollowmere {

// The installed applications as the freedesktop menu standard finds them: the desktop
// entries below the applications/ folders of the XDG data directories.
class XdgInstalledApps final : public InstalledApps {
  public:
    explicit XdgInstalledApps(
        std::vector<std::filesystem::path> dirs = DesktopEntries::applicationDirs());

    std::vector<DesktopEntry> entries(const std::vector<std::string>& locales) const override;

  private:
    const std::vector<std::filesystem::path> dirs_;
};

} // namespace hollowmere
