#include "app/shell/AppIcon.hpp"

#include "app/shell/AppIdentity.hpp"

// Resources of a static library are registered by hand.
static void registerShellResources() {
    Q_INIT_RESOURCE(shell);
}

namespace hollowmere::AppIcon {

QIcon icon() {
    static const bool registered = (registerShellResources(), true);
    (void)registered;
    return QIcon::fromTheme(AppIdentity::applicationId(), QIcon(QStringLiteral(":/shell/app.svg")));
}

} // namespace hollowmere::AppIcon
