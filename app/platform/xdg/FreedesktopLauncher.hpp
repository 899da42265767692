#pragma once

#include "app/platform/Launcher.hpp"

namespace hollowmere {

// The desktop's default handlers (xdg-open and its kin, through Qt) and the file manager's
// org.freedesktop.FileManager1 interface on the session bus.
class FreedesktopLauncher final : public Launcher {
  public:
    void open(const QUrl& url) override;
    void showInFileManager(const std::vector<std::filesystem::path>& items) override;
};

} // namespace hollowmere
