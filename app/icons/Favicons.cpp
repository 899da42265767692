/*
 * Answers icons from memory on the GUI thread and hands the rest of the work to the worker. The
 * first icon() call for a site posts lookUp; onLookedUp stores a cached icon or calls startFetch,
 * which posts fetch; onFetched stores the result. known_ keeps a site from being looked up twice,
 * and inFlight_ keeps it from being fetched twice. pending_ counts posted jobs whose answers have
 * not come back, and generation_ lets clearAll discard answers to older jobs. Every call reaches
 * the worker through post as a queued call, so it runs on the worker's thread in posting order.
 */
#include "app/icons/Favicons.hpp"

#include "app/base/Preferences.hpp"
#include "app/icons/FaviconWorker.hpp"
#include "core/analysis/Keywords.hpp"
#include "core/web/IconLinks.hpp"

namespace hollowmere {

Favicons::Favicons(const std::filesystem::path& dataDirectory, const Preferences& prefs,
                   QObject* parent)
    : QObject(parent), directory_(dataDirectory / folderName), prefs_(prefs),
      allowed_(prefs.fetchFavicons()) {
    thread_.setObjectName(QStringLiteral("hm-favicons"));
    worker_ = new FaviconWorker(directory_, allowed_);
    worker_->moveToThread(&thread_);
    // The worker is deleted on its own thread once that thread's event loop ends.
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    connect(worker_, &FaviconWorker::lookedUp, this, &Favicons::onLookedUp);
    connect(worker_, &FaviconWorker::fetched, this, &Favicons::onFetched);
    // Balances the increment of pending_ in clearAll.
    connect(worker_, &FaviconWorker::cleared, this, [this] { --pending_; });
    connect(&prefs_, &Preferences::fetchFaviconsChanged, this, &Favicons::onSettingChanged);
    thread_.start(QThread::LowPriority);
}

Favicons::~Favicons() {
    // Set before quitting, so that no further request goes out.
    allowed_ = false;
    thread_.quit();
    // Waits, so that the worker is gone before allowed_, which it reads by reference, is
    // destroyed.
    thread_.wait();
}

template <typename Job> void Favicons::post(Job job) {
    QMetaObject::invokeMethod(worker_, std::move(job), Qt::QueuedConnection);
}

std::optional<QImage> Favicons::icon(std::string_view text) {
    if (!prefs_.fetchFavicons())
        return std::nullopt;
    const auto link = Keywords::link(text);
    if (!link)
        return std::nullopt;
    const auto site = IconLinks::site(link->host);
    if (!site)
        return std::nullopt;
    if (const auto it = memory_.find(*site); it != memory_.end())
        return it->second;
    // A site already known has a lookup or fetch under way, or found nothing; it answers absent
    // without posting again.
    if (!known_.insert(*site).second)
        return std::nullopt;
    ++pending_;
    const QString name = QString::fromStdString(*site);
    // A link without a scheme is fetched over https.
    const QString scheme =
        link->scheme.empty() ? QStringLiteral("https") : QString::fromStdString(link->scheme);
    post([worker = worker_, name, scheme, generation = generation_] {
        worker->lookUp(name, scheme, generation);
    });
    return std::nullopt;
}

void Favicons::onLookedUp(const QString& site, const QString& scheme, quint64 generation,
                          const QImage& icon, bool needsFetch) {
    // Decremented before the generation check, so stale answers still balance pending_.
    --pending_;
    if (generation != generation_)
        return;
    const std::string name = site.toStdString();
    if (!icon.isNull()) {
        memory_[name] = icon;
        bump();
    } else if (needsFetch) {
        startFetch(name, scheme);
    }
}

void Favicons::startFetch(const std::string& site, const QString& scheme) {
    if (!prefs_.fetchFavicons()) {
        // Asked again once the setting is back on.
        known_.erase(site);
        return;
    }
    if (inFlight_.contains(site))
        return;
    const QUrl page(scheme + QStringLiteral("://") + QString::fromStdString(site) +
                        QStringLiteral("/"),
                    QUrl::StrictMode);
    // A site that does not form a valid URL is not fetched and stays in known_, so it is not asked
    // again.
    if (!page.isValid())
        return;
    inFlight_.insert(site);
    ++pending_;
    post([worker = worker_, name = QString::fromStdString(site), page, generation = generation_] {
        worker->fetch(name, page, generation);
    });
}

void Favicons::onFetched(const QString& site, quint64 generation, const QImage& icon,
                         bool cancelled) {
    --pending_;
    if (generation != generation_)
        return;
    const std::string name = site.toStdString();
    inFlight_.erase(name);
    if (cancelled) {
        // A cancelled site is forgotten so that it is asked again; one that found nothing stays
        // known.
        known_.erase(name);
        return;
    }
    if (!icon.isNull()) {
        memory_[name] = icon;
        bump();
    }
}

void Favicons::clearAll() {
    memory_.clear();
    known_.clear();
    inFlight_.clear();
    // Incremented before the clear is posted, so answers to earlier jobs that arrive later are
    // ignored.
    ++generation_;
    ++pending_;
    post([worker = worker_] { worker->clear(); });
    bump();
}

void Favicons::onSettingChanged() {
    const bool on = prefs_.fetchFavicons();
    // exchange returns the old value; an equal value means nothing changed.
    if (allowed_.exchange(on) == on)
        return;
    if (!on)
        post([worker = worker_] { worker->cancelAll(); });
    // Rows show or hide their website icons at once.
    bump();
}

void Favicons::setProxy(const QNetworkProxy& proxy) {
    post([worker = worker_, proxy] { worker->setProxy(proxy); });
}

void Favicons::setResolver(FaviconHost::Resolver resolver) {
    post([worker = worker_, resolver = std::move(resolver)] { worker->setResolver(resolver); });
}

void Favicons::setLimits(FaviconLimits limits) {
    post([worker = worker_, limits] { worker->setLimits(limits); });
}

void Favicons::bump() {
    ++loaded_;
    emit loaded(loaded_);
}

} // namespace hollowmere
