#pragma once

#include "app/platform/InstalledApps.hpp"

#include <QFutureWatcher>
#include <QIcon>
#include <QObject>
#include <QString>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace hollowmere {

// The icon and display name of the application an entry was copied from, by its application
// id: a desktop-file id ("org.gnome.Nautilus"), or a window class that an entry claims with
// StartupWMClass or that names an entry in other letter case. Answers are kept for the run;
// an id that is not installed answers absent and is looked up again the next time. The
// installed entries are read once in the background; until then, and after each re-read,
// indexChanged() says that earlier misses may now answer. GUI thread.
class AppLookups : public QObject {
    Q_OBJECT

  public:
    // A miss re-reads the entries when they were read longer ago than `rescanAfter`.
    explicit AppLookups(std::shared_ptr<const InstalledApps> apps,
                        std::chrono::milliseconds rescanAfter = std::chrono::seconds(60),
                        QObject* parent = nullptr);
    ~AppLookups() override;

    // The application's icon from the icon theme (or the absolute file its entry names).
    std::optional<QIcon> appIcon(const std::optional<std::string>& appId);
    // The application's name as its entry gives it, translated for the user's language.
    std::optional<QString> appName(const std::optional<std::string>& appId);

    // Whether the installed entries have been read.
    bool isReady() const { return index_ != nullptr; }

    // The user's languages as desktop entries name translations: "pt_BR", then "pt".
    static std::vector<std::string> entryLocales();
    // The icon a desktop entry's Icon value names: a theme icon, or an absolute file.
    static QIcon iconNamed(const std::string& value);

  signals:
    void indexChanged();

  private:
    struct Index;

    const DesktopEntry* find(const std::string& appId) const;
    void missed();
    void load();

    std::shared_ptr<const InstalledApps> apps_;
    std::chrono::milliseconds rescanAfter_;
    std::shared_ptr<const Index> index_;
    std::chrono::steady_clock::time_point loadedAt_;
    QFutureWatcher<std::shared_ptr<const Index>> watcher_;
    std::unordered_map<std::string, QIcon> icons_;
    std::unordered_map<std::string, QString> names_;
};

} // namespace hollowmere
