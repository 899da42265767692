/*
 * Serves row icons from two sources: website icons from the favicon cache, and application icons
 * and names from the application lookups. Each cached image is turned into a QIcon once and kept
 * by the image's cache key. Both sources' change signals are passed on as changed(), so the rows
 * are drawn again.
 */
#include "app/icons/WebAndAppIcons.hpp"

#include "app/icons/AppLookups.hpp"
#include "app/icons/Favicons.hpp"

#include <QPixmap>

namespace hollowmere {

WebAndAppIcons::WebAndAppIcons(Favicons* favicons, AppLookups& apps, QObject* parent)
    : EntryIcons(parent), favicons_(favicons), apps_(apps) {
    if (favicons_)
        connect(favicons_, &Favicons::loaded, this, [this] {
            // Icons may also have been dropped (the history was cleared).
            websiteIcons_.clear();
            emit changed();
        });
    connect(&apps_, &AppLookups::indexChanged, this, &EntryIcons::changed);
}

QIcon WebAndAppIcons::websiteIcon(const std::string& text) {
    if (!favicons_)
        return {};
    const std::optional<QImage> image = favicons_->icon(text);
    if (!image || image->isNull())
        return {};
    // The map key is QImage::cacheKey, so a changed image gets its own entry. try_emplace leaves
    // the icon empty, and the pixmap is converted only when made is true.
    auto [it, made] = websiteIcons_.try_emplace(image->cacheKey());
    if (made)
        it->second = QIcon(QPixmap::fromImage(*image));
    return it->second;
}

QIcon WebAndAppIcons::appIcon(const std::string& appId) {
    return apps_.appIcon(appId).value_or(QIcon());
}

std::optional<QString> WebAndAppIcons::appName(const std::string& appId) {
    return apps_.appName(appId);
}

} // namespace hollowmere
