#include "app/icons/FaviconFetch.hpp"

#include "app/base/AppIdentity.hpp"
#include "core/web/IconLinks.hpp"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace hollowmere {

namespace {

// The network layer may buffer no more than this ahead of the body limit's check.
constexpr qint64 readBufferBytes = 256 * 1024;

bool isWebScheme(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// Redirects followed for one resource.
constexpr int maxRedirects = 5;

// Requests for icons, "/favicon.ico" included, per site: a page may list any number.
constexpr std::size_t maxCandidates = 8;

int effectivePort(const QUrl& url) {
    return url.port(url.scheme().toLower() == QLatin1String("https") ? 443 : 80);
}

std::string encoded(const QUrl& url) {
    return url.toString(QUrl::FullyEncoded).toStdString();
}

} // namespace

FaviconFetch::FaviconFetch(QNetworkAccessManager& network, FaviconHost::Resolver resolver,
                           QString site, QUrl page, FaviconLimits limits,
                           const std::atomic<bool>& allowed, Done done, QObject* parent)
    : QObject(parent), network_(network), resolver_(std::move(resolver)), site_(std::move(site)),
      page_(std::move(page)), limits_(limits), allowed_(allowed), done_(std::move(done)) {
    resourceTimer_.setSingleShot(true);
    connect(&resourceTimer_, &QTimer::timeout, this, [this] {
        if (reply_)
            reply_->abort();
    });
}

FaviconFetch::~FaviconFetch() {
    ended_ = true;
    abort();
}

QByteArray FaviconFetch::userAgent() {
    return "Hollowmere/" + AppIdentity::version().toLatin1();
}

void FaviconFetch::start() {
    if (!allowed_.load()) {
        finish(std::nullopt, true);
        return;
    }
    const QString host = page_.host(QUrl::FullyDecoded);
    if (QHostAddress literal; literal.setAddress(host)) {
        onResolved({literal});
        return;
    }
    resolver_(host, this, [this](FaviconHost::Addresses addresses) { onResolved(addresses); });
}

void FaviconFetch::onResolved(const FaviconHost::Addresses& addresses) {
    if (ended_)
        return;
    // Every request of this fetch is on the link's own host, so one vetted address serves
    // them all.
    const FaviconHost::Addresses usable = FaviconHost::usable(page_.host(), addresses);
    if (usable.isEmpty()) {
        finish(std::nullopt, false);
        return;
    }
    address_ = usable.front();
    get(page_, [this](std::optional<QByteArray> body, QUrl finalURL) {
        if (body) {
            const std::string base = encoded(finalURL.isValid() ? finalURL : page_);
            for (IconCandidate& candidate : IconLinks::candidates(
                     std::string_view(body->constData(), static_cast<std::size_t>(body->size())),
                     base)) {
                QUrl url(QString::fromStdString(candidate.url), QUrl::StrictMode);
                // Links elsewhere are dropped before counting, so they cannot use up the
                // tries; one is kept for "/favicon.ico".
                if (isAllowedTarget(url) && candidates_.size() + 1 < maxCandidates)
                    candidates_.push_back(std::move(url));
            }
        }
        if (const auto fallback = IconLinks::resolve("/favicon.ico", encoded(page_)))
            candidates_.emplace_back(QString::fromStdString(*fallback), QUrl::StrictMode);
        tryNextCandidate();
    });
}

void FaviconFetch::tryNextCandidate() {
    while (!candidates_.empty()) {
        const QUrl url = candidates_.front();
        candidates_.pop_front();
        if (!isAllowedTarget(url))
            continue;
        get(url, [this](std::optional<QByteArray> body, QUrl) {
            if (body)
                if (auto icon = FaviconImage::fromData(*body)) {
                    finish(std::move(icon), false);
                    return;
                }
            tryNextCandidate();
        });
        return;
    }
    finish(std::nullopt, false);
}

bool FaviconFetch::isAllowedTarget(const QUrl& url) const {
    // Only the link's own host and port: another name of the site, or another port, may lead
    // to a service on the user's own machine or network.
    return url.isValid() && isWebScheme(url) &&
           url.host(QUrl::FullyEncoded)
                   .compare(page_.host(QUrl::FullyEncoded), Qt::CaseInsensitive) == 0 &&
           effectivePort(url) == effectivePort(page_);
}

bool FaviconFetch::isAllowedRedirect(const QUrl& from, const QUrl& to) const {
    // Never from an encrypted page to a plain one, and never away from the host and port; a
    // plain page may move to the encrypted one of the same host on the standard ports.
    const bool fromSecure = from.scheme().toLower() == QLatin1String("https");
    const bool toSecure = to.scheme().toLower() == QLatin1String("https");
    if (fromSecure && !toSecure)
        return false;
    if (!fromSecure && toSecure && effectivePort(from) == 80 && effectivePort(to) == 443)
        return to.isValid() &&
               to.host(QUrl::FullyEncoded)
                       .compare(page_.host(QUrl::FullyEncoded), Qt::CaseInsensitive) == 0;
    return isAllowedTarget(to);
}

void FaviconFetch::get(const QUrl& url, Then then) {
    then_ = std::move(then);
    redirects_ = 0;
    resourceTimer_.start(limits_.resource);
    send(url);
}

void FaviconFetch::send(const QUrl& url) {
    if (!allowed_.load()) {
        resourceTimer_.stop();
        then_ = nullptr;
        finish(std::nullopt, true);
        return;
    }
    // The request connects to the vetted address; the server still sees the link's host, and
    // an encrypted one must show a certificate for it.
    QUrl wire = url;
    wire.setUserInfo({});
    wire.setHost(address_.toString());
    QNetworkRequest request(wire);
    request.setRawHeader("Host",
                         url.authority(QUrl::RemoveUserInfo | QUrl::FullyEncoded).toLatin1());
    request.setPeerVerifyName(url.host(QUrl::FullyDecoded));
    // HTTP/2 would name the address instead of the host.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setTransferTimeout(static_cast<int>(limits_.stall.count()));
    // Followed here, so that each hop is checked and goes to the same address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());

    body_.clear();
    current_ = url;
    QNetworkReply* reply = network_.get(request);
    reply_ = reply;
    reply->setReadBufferSize(readBufferBytes);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > limits_.maxBody)
            reply->abort();
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        body_ += reply->readAll();
        if (body_.size() > limits_.maxBody)
            reply->abort();
    });
    // Handled on the next turn: abort() finishes a reply inside the handlers above.
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finishRequest(reply); },
            Qt::QueuedConnection);
}

void FaviconFetch::finishRequest(QNetworkReply* reply) {
    if (ended_ || reply != reply_)
        return;
    reply_ = nullptr;
    reply->disconnect(this);
    if (reply->isOpen())
        body_ += reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QUrl location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (reply->error() == QNetworkReply::NoError && status >= 300 && status < 400 &&
        !location.isEmpty()) {
        reply->deleteLater();
        body_.clear();
        // Relative to the link's host, not to the address the request went to.
        const QUrl next = current_.resolved(location);
        if (++redirects_ <= maxRedirects && isAllowedRedirect(current_, next)) {
            send(next);
            return;
        }
        resourceTimer_.stop();
        Then then = std::move(then_);
        then(std::nullopt, current_);
        return;
    }
    resourceTimer_.stop();
    const bool ok = reply->error() == QNetworkReply::NoError && status == 200 &&
                    body_.size() <= limits_.maxBody;
    std::optional<QByteArray> body;
    if (ok)
        body = std::move(body_);
    body_.clear();
    reply->deleteLater();
    Then then = std::move(then_);
    then(std::move(body), current_);
}

void FaviconFetch::finish(std::optional<FaviconImage> icon, bool cancelled) {
    if (ended_)
        return;
    ended_ = true;
    done_(std::move(icon), cancelled);
}

void FaviconFetch::abort() {
    ended_ = true;
    resourceTimer_.stop();
    if (QNetworkReply* reply = reply_) {
        reply_ = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

} // namespace hollowmere
