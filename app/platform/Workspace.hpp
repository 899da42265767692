#pragma once

#include "core/Bytes.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

namespace hollowmere {

// Pictures of files, the way the desktop shows them.
class Workspace {
  public:
    virtual ~Workspace() = default;

    // A PNG of at most 96 x 96 pixels showing the file's content, from the desktop's thumbnail
    // service; absent when none is ready within `timeout`. Any thread.
    virtual std::optional<Bytes> thumbnail(const std::filesystem::path& file,
                                           std::chrono::milliseconds timeout) = 0;

    // The icon the desktop shows for these files, drawn into a 96 x 96 PNG; absent when nothing
    // can be drawn. GUI thread.
    virtual std::optional<Bytes> iconPNG(const std::vector<std::filesystem::path>& files) = 0;

  protected:
    Workspace() = default;
};

} // namespace hollowmere
