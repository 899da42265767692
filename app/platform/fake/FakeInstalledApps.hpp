#pragma once

#include "app/platform/InstalledApps.hpp"

#include <mutex>
#include <vector>

namespace hollowmere {

// Installed applications a test lists by hand; names are given as they are shown, whatever the
// locales asked for.
class FakeInstalledApps final : public InstalledApps {
  public:
    std::vector<DesktopEntry> entries(const std::vector<std::string>& locales) const override;
    void setEntries(std::vector<DesktopEntry> entries);

  private:
    mutable std::mutex mutex_;
    std::vector<DesktopEntry> entries_;
};

} // namespace hollowmere
