#pragma once

#include "app/icons/FaviconFetch.hpp"

#include <QImage>
#include <QNetworkProxy>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

namespace hollowmere {

class FaviconWorker;
class Preferences;

// Website icons for copied links, found once per site and kept in the folder "favicons" of the
// data directory: site.png holds the 64 x 64 icon, an empty site.none says that the last try
// found nothing (and keeps the site from being asked again for a day). Nothing is read or
// requested while the fetchFavicons setting is off. The cache folder and the network are
// handled on a thread of its own; this object answers from memory on the GUI thread.
class Favicons : public QObject {
    Q_OBJECT

  public:
    static constexpr const char* folderName = "favicons";

    Favicons(const std::filesystem::path& dataDirectory, const Preferences& prefs,
             QObject* parent = nullptr);
    ~Favicons() override;

    // The icon of the site of the link in `text`, or absent. The first call for a site reads
    // its cached icon or starts a fetch in the background, and answers absent; `loaded` tells
    // when an icon arrives. Later calls answer from memory. GUI thread; cheap enough per row
    // and redraw.
    std::optional<QImage> icon(std::string_view text);

    // Forgets every site, drops every icon and deletes the cache folder; a fetch under way is
    // stopped and records nothing.
    void clearAll();

    // Bumped whenever icons were added or dropped, so that rows redraw.
    int loadedCount() const { return loaded_; }
    const std::filesystem::path& directory() const { return directory_; }
    // Whether cache reads, fetches or a clearing are still under way.
    bool isBusy() const { return pending_ > 0; }

    // Routes the requests through a proxy (tests point them at a local server this way; the
    // URLs requested stay the same).
    void setProxy(const QNetworkProxy& proxy);
    // Replaces the system's name lookup (tests answer names with addresses of their choice).
    void setResolver(FaviconHost::Resolver resolver);
    // Changes the body and time limits of the requests that start from now on.
    void setLimits(FaviconLimits limits);

  signals:
    void loaded(int count);

  private:
    void onLookedUp(const QString& site, const QString& scheme, quint64 generation,
                    const QImage& icon, bool needsFetch);
    void onFetched(const QString& site, quint64 generation, const QImage& icon, bool cancelled);
    void startFetch(const std::string& site, const QString& scheme);
    void onSettingChanged();
    void bump();

    template <typename Job> void post(Job job);

    std::filesystem::path directory_;
    const Preferences& prefs_;
    std::atomic<bool> allowed_;
    QThread thread_;
    FaviconWorker* worker_ = nullptr;

    std::unordered_map<std::string, QImage> memory_;
    std::set<std::string> known_;
    std::set<std::string> inFlight_;
    // Bumped by clearAll(): answers to work started before it are ignored.
    quint64 generation_ = 0;
    int pending_ = 0;
    int loaded_ = 0;
};

} // namespace hollowmere
