/*
 * Maps each panel symbol to a list of theme icon names, tried in order, with an SVG from the
 * library's resources as the fallback. The resources are registered on the first icon() call.
 * tinted() renders that icon at a size and pixel ratio and recolours its opaque pixels with
 * SourceIn. It caches the result in QPixmapCache. fileIcon() picks a MIME type by file name alone
 * and falls back to the style's generic file or folder icon.
 */
#include "app/widgets/PanelIcons.hpp"

#include <QApplication>
#include <QMimeDatabase>
#include <QPainter>
#include <QPixmapCache>
#include <QStringList>
#include <QStyle>

#include <vector>

// Resources of a static library are registered by hand.
static void registerPanelResources() {
    // Called from this file-scope function because Q_INIT_RESOURCE cannot be used inside a
    // namespace.
    Q_INIT_RESOURCE(widgets);
}

namespace hollowmere::PanelIcons {

namespace {

struct Names {
    std::vector<const char*> theme;
    const char* fallback;
};

Names namesOf(Symbol symbol) {
    switch (symbol) {
    case Symbol::search:
        return {{"edit-find-symbolic", "edit-find", "system-search"}, ":/widgets/search.svg"};
    case Symbol::clipboard:
        return {{"edit-paste-symbolic", "edit-paste"}, ":/widgets/clipboard.svg"};
    case Symbol::missing:
        return {{"folder-missing-symbolic", "dialog-question-symbolic", "dialog-question"},
                ":/widgets/missing-file.svg"};
    case Symbol::stepPaste:
        return {{"view-list-ordered-symbolic", "format-list-ordered", "view-list-ordered"},
                ":/widgets/step-paste.svg"};
    case Symbol::pin:
        return {{"pin-symbolic", "view-pin-symbolic", "window-pin-symbolic", "pin", "view-pin",
                 "window-pin"},
                ":/widgets/pin.svg"};
    }
    // Reached only for a value outside the enumerators; the empty name list sends it straight to
    // the clipboard drawing.
    return {{}, ":/widgets/clipboard.svg"};
}

} // namespace

QIcon icon(Symbol symbol) {
    // The comma expression runs the registration once, before any fallback path under ":/widgets"
    // is loaded.
    static const bool registered = (registerPanelResources(), true);
    (void)registered;
    const Names names = namesOf(symbol);
    return fromThemeOr(names.theme, QIcon(names.fallback));
}

QIcon fromThemeOr(const std::vector<const char*>& names, const QIcon& otherwise) {
    for (const char* name : names) {
        if (QIcon::hasThemeIcon(name))
            return QIcon::fromTheme(name);
    }
    return otherwise;
}

void tint(QPixmap& pixmap, const QColor& colour) {
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // SourceIn keeps each pixel's alpha and replaces its colour. The rectangle is in logical units
    // because the painter works in them on a pixmap with a device pixel ratio.
    painter.fillRect(QRectF(QPointF(0, 0), pixmap.deviceIndependentSize()), colour);
}

QPixmap tinted(Symbol symbol, int size, const QColor& colour, qreal devicePixelRatio) {
    // Every input that changes the pixels is in the key. For example, symbol 4 at size 16 and
    // ratio 2 gives "hm-symbol-4-16-<rgba in hex>-2", so the same symbol in another colour or
    // ratio is cached apart.
    const QString key = QStringLiteral("hm-symbol-%1-%2-%3-%4")
                            .arg(static_cast<int>(symbol))
                            .arg(size)
                            .arg(colour.rgba(), 0, 16)
                            .arg(devicePixelRatio);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    QPixmap pixmap = icon(symbol).pixmap(QSize(size, size), devicePixelRatio);
    // A null pixmap is returned uncached, so a later call tries again.
    if (pixmap.isNull())
        return pixmap;
    tint(pixmap, colour);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QIcon fileIcon(const std::filesystem::path& path, bool isDirectory) {
    const QMimeDatabase types;
    const QMimeType type = isDirectory
                               ? types.mimeTypeForName(QStringLiteral("inode/directory"))
                               : types.mimeTypeForFile(QString::fromStdString(path.string()),
                                                       QMimeDatabase::MatchExtension);
    // The specific icon name is tried before the generic one; an empty name or one missing from
    // the theme is skipped.
    for (const QString& name : {type.iconName(), type.genericIconName()}) {
        if (!name.isEmpty() && QIcon::hasThemeIcon(name))
            return QIcon::fromTheme(name);
    }
    return QApplication::style()->standardIcon(isDirectory ? QStyle::SP_DirIcon
                                                           : QStyle::SP_FileIcon);
}

} // namespace hollowmere::PanelIcons
