#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace hollowmere {

// What the application lookups need of one installed desktop entry.
struct DesktopEntry {
    std::string id;   // "org.gnome.Nautilus"
    std::string name; // translated when the entry has a translation for the locale
    std::string icon; // an icon name of the theme, or an absolute file
    std::optional<std::string> wmClass;

    bool operator==(const DesktopEntry&) const = default;
};

// The installed desktop entries (.desktop files), looked up by the window class they claim
// with StartupWMClass or, as desktop shells do, by an id that is the window's class or
// instance name. Safe to use from several threads.
class DesktopEntries {
  public:
    // $XDG_DATA_HOME/applications, then applications/ in each of $XDG_DATA_DIRS.
    static std::vector<std::filesystem::path> applicationDirs();

    explicit DesktopEntries(std::vector<std::filesystem::path> dirs = applicationDirs());

    // The desktop-file id ("org.gnome.Nautilus") of the entry whose StartupWMClass is
    // `windowClass`, else the one whose StartupWMClass is `instance`, else the entry whose id is
    // `windowClass`, else the one whose id is `instance` (ids compared ignoring ASCII case, an
    // exact match first: "Chromium" finds chromium.desktop). Entries installed since the last
    // look are found within a minute.
    std::optional<std::string> idForWindowClass(const std::string& windowClass,
                                                const std::string& instance);

    // The id a desktop file has below one of the directories: its path with "/" as "-",
    // without ".desktop".
    static std::string desktopId(const std::filesystem::path& relative);

    // Every entry below `dirs` that is not hidden (Hidden=true), an id found in an earlier
    // directory hiding the same id further down. Names are taken in the first of `locales`
    // ("de_DE", "de") that the entry translates to. Reads every file: not for the GUI thread.
    static std::vector<DesktopEntry> readAll(const std::vector<std::filesystem::path>& dirs,
                                             const std::vector<std::string>& locales = {});

  private:
    void scan();

    std::mutex mutex_;
    std::vector<std::filesystem::path> dirs_;
    std::map<std::string, std::string> byClass_;
    std::set<std::string> ids_;
    // Ids by their ASCII-lowercased form; the first in directory order wins.
    std::map<std::string, std::string> byFoldedId_;
    std::optional<std::chrono::steady_clock::time_point> scannedAt_;
};

} // namespace hollowmere
