#pragma once

#include <optional>
#include <string>
#include <vector>

namespace hollowmere {

// What the application lookups need of one installed application (a desktop entry).
struct DesktopEntry {
    std::string id;   // "org.gnome.Nautilus"
    std::string name; // translated when the entry has a translation for the locale
    std::string icon; // an icon name of the theme, or an absolute file
    std::optional<std::string> wmClass;
    // NoDisplay=true: installed, but not for menus and pickers.
    bool noDisplay = false;

    bool operator==(const DesktopEntry&) const = default;
};

// The applications installed on the desktop, as its menus list them. Safe to use from several
// threads; entries() may read hundreds of files, so it is never called on the GUI thread. Held
// by shared pointer, so that a reading in the background keeps it alive.
class InstalledApps {
  public:
    virtual ~InstalledApps() = default;

    // Every installed application that is not hidden, its name in the first of `locales`
    // ("de_DE", "de") that it is translated to.
    virtual std::vector<DesktopEntry> entries(const std::vector<std::string>& locales) const = 0;

  protected:
    InstalledApps() = default;
};

} // namespace hollowmere
