#pragma once

#include "app/icons/FaviconFetch.hpp"

#include <QImage>
#include <QNetworkProxy>
#include <QObject>
#include <QString>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>

class QNetworkAccessManager;

namespace hollowmere {

// The background side of the website icons: the cache folder and the network. Every method
// runs on the worker's own thread; answers come back as signals.
class FaviconWorker : public QObject {
    Q_OBJECT

  public:
    // A failed site is not asked again until its marker is this old.
    static constexpr std::chrono::hours markerLifetime{24};
    // A cached icon larger than this is not an icon this program wrote; it is not read.
    static constexpr std::uintmax_t maxCachedFileBytes = 1024 * 1024;

    // `allowed` says whether requests may go out; it is read before each one.
    FaviconWorker(std::filesystem::path directory, const std::atomic<bool>& allowed);
    ~FaviconWorker() override;

    // Reads the site's cached icon, or decides whether it should be fetched.
    void lookUp(const QString& site, const QString& scheme, quint64 generation);
    // Finds the site's icon on the network and records the outcome in the cache folder.
    void fetch(const QString& site, const QUrl& page, quint64 generation);
    // Ends every fetch under way as cancelled, recording nothing.
    void cancelAll();
    // Cancels everything and deletes the cache folder.
    void clear();

    void setProxy(const QNetworkProxy& proxy);
    void setLimits(FaviconLimits limits);
    void setResolver(FaviconHost::Resolver resolver);

  signals:
    void lookedUp(const QString& site, const QString& scheme, quint64 generation,
                  const QImage& icon, bool needsFetch);
    void fetched(const QString& site, quint64 generation, const QImage& icon, bool cancelled);
    void cleared();

  private:
    QNetworkAccessManager& network();
    void record(const std::string& site, const std::optional<FaviconImage>& icon);

    struct Running {
        FaviconFetch* fetch = nullptr;
        quint64 generation = 0;
    };

    std::filesystem::path directory_;
    const std::atomic<bool>& allowed_;
    QNetworkAccessManager* network_ = nullptr;
    std::optional<QNetworkProxy> proxy_;
    FaviconLimits limits_;
    FaviconHost::Resolver resolver_ = FaviconHost::systemResolver();
    std::map<QString, Running> fetches_;
};

} // namespace hollowmere
