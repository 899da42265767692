#include "app/settings/SettingsIcons.hpp"

#include "app/widgets/PanelIcons.hpp"

#include <QGuiApplication>

#include <vector>

// Resources of a static library are registered by hand.
static void registerSettingsResources() {
    Q_INIT_RESOURCE(settings);
}

namespace hollowmere::SettingsIcons {

namespace {

struct Names {
    std::vector<const char*> theme;
    const char* fallback;
};

Names namesOf(Symbol symbol) {
    switch (symbol) {
    case Symbol::general:
        return {{"preferences-system-symbolic", "preferences-system", "configure"},
                ":/settings/general.svg"};
    case Symbol::ignored:
        return {{"action-unavailable-symbolic", "process-stop-symbolic", "process-stop"},
                ":/settings/ignored.svg"};
    case Symbol::storage:
        return {{"drive-harddisk-symbolic", "drive-harddisk"}, ":/settings/storage.svg"};
    case Symbol::add:
        return {{"list-add-symbolic", "list-add"}, ":/settings/add.svg"};
    case Symbol::remove:
        return {{"list-remove-symbolic", "list-remove"}, ":/settings/remove.svg"};
    case Symbol::app:
        return {{"application-x-executable-symbolic", "application-x-executable"},
                ":/settings/app.svg"};
    case Symbol::allowed:
        // Always the outline: it is drawn green, which a theme's icon would not be.
        return {{}, ":/settings/allowed.svg"};
    }
    return {{}, ":/settings/app.svg"};
}

} // namespace

QIcon icon(Symbol symbol, const QColor& colour) {
    static const bool registered = (registerSettingsResources(), true);
    (void)registered;
    const Names names = namesOf(symbol);
    if (const QIcon themed = PanelIcons::fromThemeOr(names.theme, {}); !themed.isNull())
        return themed;
    // The outline in the text colour, at the sizes the window asks for and the screen's scale.
    const QIcon outline(names.fallback);
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QIcon tinted;
    for (const int size : {16, 20, 22, 24, 32, 48}) {
        QPixmap pixmap = outline.pixmap(QSize(size, size), ratio);
        if (pixmap.isNull())
            continue;
        PanelIcons::tint(pixmap, colour);
        tinted.addPixmap(pixmap);
    }
    return tinted;
}

} // namespace hollowmere::SettingsIcons
