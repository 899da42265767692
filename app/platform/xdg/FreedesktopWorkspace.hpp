#pragma once

#include "app/platform/Workspace.hpp"
#include "app/platform/xdg/ThumbnailerService.hpp"

namespace hollowmere {

// Thumbnails from the thumbnail cache desktops share ($XDG_CACHE_HOME/thumbnails), made and
// stored there when it has none: images and PDFs here, other files by the desktop's thumbnailer
// service when one runs. Icons from the icon theme by MIME type.
class FreedesktopWorkspace : public Workspace {
  public:
    enum class Sharing {
        desktop,       // the shared cache and the thumbnailer service, as file managers do
        inProcessOnly, // neither: thumbnails of images and PDFs made here and not kept
    };

    explicit FreedesktopWorkspace(Sharing sharing = Sharing::desktop) : sharing_(sharing) {}

    std::optional<Bytes> thumbnail(const std::filesystem::path& file,
                                   std::chrono::milliseconds timeout) override;
    std::optional<Bytes> iconPNG(const std::vector<std::filesystem::path>& files) override;

  private:
    Sharing sharing_;
    ThumbnailerService thumbnailer_;
};

} // namespace hollowmere
