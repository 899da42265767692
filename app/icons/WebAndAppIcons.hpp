#pragma once

#include "app/icons/EntryIcons.hpp"

#include <QIcon>

#include <unordered_map>

namespace hollowmere {

class AppLookups;
class Favicons;

// The rows' icons from the website-icon cache and the installed applications' desktop entries.
// Neither waits: a site's icon or the entries arrive in the background, and changed() then has
// the rows drawn again. GUI thread.
class WebAndAppIcons final : public EntryIcons {
  public:
    // Without `favicons` (null) no website icon is shown and the network is never used.
    WebAndAppIcons(Favicons* favicons, AppLookups& apps, QObject* parent = nullptr);

    QIcon websiteIcon(const std::string& text) override;
    QIcon appIcon(const std::string& appId) override;
    std::optional<QString> appName(const std::string& appId) override;

  private:
    Favicons* favicons_;
    AppLookups& apps_;
    // Icons made from the cache's images, by image: a row asks on every redraw.
    std::unordered_map<qint64, QIcon> websiteIcons_;
};

} // namespace hollowmere
