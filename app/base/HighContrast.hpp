#pragma once

namespace hollowmere::HighContrast {

// Whether the desktop asks applications for high contrast. HOLLOWMERE_HIGH_CONTRAST decides
// when it is set ("1" yes, "0" no): for tests, and for desktops that do not say. Otherwise the
// desktop's accessibility setting (org.gnome.desktop.a11y.interface high-contrast, which GNOME,
// Cinnamon, MATE and Budgie keep), when that schema is installed; no by default. A read of the
// settings' local database: it does not wait on any service.
bool requested();

} // namespace hollowmere::HighContrast
