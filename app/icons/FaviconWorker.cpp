/*
 * Serves the cache folder and the network on the worker thread. lookUp reads site.png, capped in
 * size, and checks whether a site.none marker is younger than markerLifetime. fetch runs one
 * FaviconFetch per site, kept in fetches_; its callback removes the entry, records the outcome
 * unless the fetch was cancelled, and emits fetched. The network manager is made on first use,
 * with a cookie jar that neither sends nor stores cookies, with no cache, and with any proxy set
 * before it existed.
 */
#include "app/icons/FaviconWorker.hpp"

#include "core/store/OwnerOnlyFiles.hpp"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>

namespace hollowmere {

namespace fs = std::filesystem;

namespace {

// Nothing is sent and nothing is kept: an icon request must not tell a site who asks.
class NoCookies : public QNetworkCookieJar {
  public:
    using QNetworkCookieJar::QNetworkCookieJar;
    // An empty list means no Cookie header is sent.
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    // Returning false stores nothing the site sets.
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

QImage readCachedIcon(const fs::path& file) {
    std::error_code error;
    // The size is checked before loading, so an oversized file is never decoded; a missing file
    // fails here and gives an empty image.
    const auto size = fs::file_size(file, error);
    if (error || size > FaviconWorker::maxCachedFileBytes)
        return {};
    QImage image;
    image.load(QString::fromStdString(file.string()), "PNG");
    return image;
}

bool isFreshMarker(const fs::path& file) {
    std::error_code error;
    // A missing marker fails here and counts as not fresh, so the site may be fetched.
    const auto modified = fs::last_write_time(file, error);
    if (error)
        return false;
    // A marker written 23 hours ago is fresh and blocks a fetch; one written 25 hours ago does
    // not.
    return fs::file_time_type::clock::now() - modified < FaviconWorker::markerLifetime;
}

} // namespace

FaviconWorker::FaviconWorker(fs::path directory, const std::atomic<bool>& allowed)
    : directory_(std::move(directory)), allowed_(allowed) {}

FaviconWorker::~FaviconWorker() {
    for (auto& [site, running] : fetches_)
        delete running.fetch;
}

QNetworkAccessManager& FaviconWorker::network() {
    if (!network_) {
        // Made here so that it lives on this thread.
        network_ = new QNetworkAccessManager(this);
        network_->setCookieJar(new NoCookies(network_));
        network_->setCache(nullptr);
        if (proxy_)
            network_->setProxy(*proxy_);
    }
    return *network_;
}

void FaviconWorker::setProxy(const QNetworkProxy& proxy) {
    proxy_ = proxy;
    if (network_)
        network_->setProxy(proxy);
}

void FaviconWorker::setLimits(FaviconLimits limits) {
    limits_ = limits;
}

void FaviconWorker::setResolver(FaviconHost::Resolver resolver) {
    resolver_ = std::move(resolver);
}

void FaviconWorker::lookUp(const QString& site, const QString& scheme, quint64 generation) {
    const std::string name = site.toStdString();
    const QImage icon = readCachedIcon(directory_ / (name + ".png"));
    // A fetch is needed only with neither a cached icon nor a fresh marker; a cached icon wins
    // over a marker.
    const bool needsFetch = icon.isNull() && !isFreshMarker(directory_ / (name + ".none"));
    emit lookedUp(site, scheme, generation, icon, needsFetch);
}

void FaviconWorker::fetch(const QString& site, const QUrl& page, quint64 generation) {
    // A second request for a site already being fetched is answered at once as cancelled, with its
    // own generation, and the running fetch goes on.
    if (fetches_.contains(site)) {
        emit fetched(site, generation, {}, true);
        return;
    }
    auto* fetch = new FaviconFetch(
        network(), resolver_, site, page, limits_, allowed_,
        [this, site](std::optional<FaviconImage> icon, bool cancelled) {
            // The entry is gone when cancelAll has already taken and answered it; then nothing
            // more is recorded or emitted.
            const auto it = fetches_.find(site);
            if (it == fetches_.end())
                return;
            // Copied before erasing, since the iterator is invalid afterwards.
            const Running running = it->second;
            fetches_.erase(it);
            // deleteLater, because this callback runs from inside the fetch itself.
            running.fetch->deleteLater();
            if (!cancelled)
                record(site.toStdString(), icon);
            // Answers with the generation stored when the fetch started.
            emit fetched(site, running.generation, icon ? icon->image : QImage(), cancelled);
        },
        this);
    fetches_[site] = {fetch, generation};
    fetch->start();
}

void FaviconWorker::record(const std::string& site, const std::optional<FaviconImage>& icon) {
    // The cache is only a cache: failing to write it costs a second download, nothing more.
    try {
        OwnerOnlyFiles::createDirectories(directory_);
        if (icon) {
            OwnerOnlyFiles::writeAtomically(directory_ / (site + ".png"),
                                            Bytes(icon->png.constBegin(), icon->png.constEnd()));
            std::error_code error;
            // A found icon removes any earlier marker; a failure to remove it is ignored.
            fs::remove(directory_ / (site + ".none"), error);
        } else {
            // The marker is empty: only its modification time is read back.
            OwnerOnlyFiles::writeAtomically(directory_ / (site + ".none"), Bytes());
        }
    } catch (const fs::filesystem_error&) {
    }
}

void FaviconWorker::cancelAll() {
    // Moved out first, so a callback that reaches fetches_ while fetches are being aborted finds
    // nothing to answer twice.
    auto running = std::move(fetches_);
    fetches_.clear();
    for (auto& [site, entry] : running) {
        entry.fetch->abort();
        entry.fetch->deleteLater();
        emit fetched(site, entry.generation, {}, true);
    }
}

void FaviconWorker::clear() {
    cancelAll();
    std::error_code error;
    // Errors are ignored, and cleared is emitted either way.
    fs::remove_all(directory_, error);
    emit cleared();
}

} // namespace hollowmere
