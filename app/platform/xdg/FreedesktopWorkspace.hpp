#pragma once

#include "app/platform/Workspace.hpp"

namespace hollowmere {

// Thumbnails from the freedesktop.org thumbnail cache ($XDG_CACHE_HOME/thumbnails) and icons
// from the icon theme by MIME type.
class FreedesktopWorkspace : public Workspace {
  public:
    // Only a cached thumbnail that is still valid for the file (same URI and modification
    // time) is used; the cache is read, never filled, so `timeout` is never reached.
    std::optional<Bytes> thumbnail(const std::filesystem::path& file,
                                   std::chrono::milliseconds timeout) override;
    std::optional<Bytes> iconPNG(const std::vector<std::filesystem::path>& files) override;

    // Where the thumbnail cache keeps sizes, smallest first.
    static std::vector<std::filesystem::path> thumbnailFiles(const std::filesystem::path& file);
};

} // namespace hollowmere
