#pragma once

#include <QIcon>

namespace hollowmere::AppIcon {

// The application's icon: the icon theme's (an installed Hollowmere puts it in hicolor under the
// application id), else the one built into the program.
QIcon icon();

} // namespace hollowmere::AppIcon
