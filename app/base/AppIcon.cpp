#include "app/base/AppIcon.hpp"

#include "app/base/AppIdentity.hpp"

// Resources of a static library are registered by hand.
static void registerBaseResources() {
    Q_INIT_RESOURCE(base);
}

namespace hollowmere::AppIcon {

QIcon icon() {
    static const bool registered = (registerBaseResources(), true);
    (void)registered;
    return QIcon::fromTheme(AppIdentity::applicationId(), QIcon(QStringLiteral(":/base/app.svg")));
}

} // namespace hollowmere::AppIcon
