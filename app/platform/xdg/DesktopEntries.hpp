#pragma once

#include "app/platform/InstalledApps.hpp"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace hollowmere {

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
    // look are found within a minute. With `mayScan` false the files are never read here (for
    // the GUI thread): the answer comes from the last reading, none before the first.
    std::optional<std::string> idForWindowClass(const std::string& windowClass,
                                                const std::string& instance, bool mayScan = true);
    // Whether the files were read at least once, and reading them if not (not for the GUI
    // thread).
    bool hasRead() const { return index() != nullptr; }
    void readOnce() {
        if (!hasRead())
            scan();
    }

    // The id a desktop file has below one of the directories: its path with "/" as "-",
    // without ".desktop".
    static std::string desktopId(const std::filesystem::path& relative);

    // Every entry below `dirs` that is not hidden (Hidden=true), an id found in an earlier
    // directory hiding the same id further down. Names are taken in the first of `locales`
    // ("de_DE", "de") that the entry translates to. Reads every file: not for the GUI thread.
    static std::vector<DesktopEntry> readAll(const std::vector<std::filesystem::path>& dirs,
                                             const std::vector<std::string>& locales = {});

  private:
    // One reading of the files; never changed once made, so a lookup holds it without a lock
    // while another thread reads the files again.
    struct Index {
        std::map<std::string, std::string> byClass;
        std::set<std::string> ids;
        // Ids by their ASCII-lowercased form; the first in directory order wins.
        std::map<std::string, std::string> byFoldedId;
        std::chrono::steady_clock::time_point scannedAt;

        std::optional<std::string> find(const std::string& windowClass,
                                        const std::string& instance) const;
    };

    std::shared_ptr<const Index> index() const;
    std::shared_ptr<const Index> scan();

    const std::vector<std::filesystem::path> dirs_;
    mutable std::mutex mutex_; // guards index_ only
    std::shared_ptr<const Index> index_;
    std::mutex scanMutex_; // one reading of the files at a time
};

} // namespace hollowmere
