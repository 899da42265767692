#pragma once

#include "app/platform/Launcher.hpp"

#include <vector>

namespace hollowmere {

// Records what would have been opened or shown.
class FakeLauncher final : public Launcher {
  public:
    void open(const QUrl& url) override { opened.push_back(url); }
    void showInFileManager(const std::vector<std::filesystem::path>& items) override {
        shown.push_back(items);
    }

    std::vector<QUrl> opened;
    std::vector<std::vector<std::filesystem::path>> shown;
};

} // namespace hollowmere
