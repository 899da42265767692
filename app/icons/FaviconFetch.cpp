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

std::string encoded(const QUrl& url) {
    return url.toString(QUrl::FullyEncoded).toStdString();
}

} // namespace

FaviconFetch::FaviconFetch(QNetworkAccessManager& network, QString site, QUrl page,
                           FaviconLimits limits, const std::atomic<bool>& allowed, Done done,
                           QObject* parent)
    : QObject(parent), network_(network), site_(std::move(site)), page_(std::move(page)),
      limits_(limits), allowed_(allowed), done_(std::move(done)) {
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
    get(page_, [this](std::optional<QByteArray> body, QUrl finalURL) {
        if (body) {
            const std::string base = encoded(finalURL.isValid() ? finalURL : page_);
            for (IconCandidate& candidate : IconLinks::candidates(
                     std::string_view(body->constData(), static_cast<std::size_t>(body->size())),
                     base))
                candidates_.emplace_back(QString::fromStdString(candidate.url), QUrl::StrictMode);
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
    return url.isValid() && isWebScheme(url) &&
           IconLinks::belongsToSite(url.host(QUrl::FullyEncoded).toStdString(),
                                    site_.toStdString());
}

bool FaviconFetch::isAllowedRedirect(const QUrl& from, const QUrl& to) const {
    // Never from an encrypted page to a plain one, and never away from the site.
    const bool downgrade = from.scheme().toLower() == QLatin1String("https") &&
                           to.scheme().toLower() != QLatin1String("https");
    return !downgrade && isAllowedTarget(to);
}

void FaviconFetch::get(const QUrl& url, Then then) {
    if (!allowed_.load()) {
        finish(std::nullopt, true);
        return;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(limits_.stall.count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());

    body_.clear();
    current_ = url;
    then_ = std::move(then);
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
    connect(reply, &QNetworkReply::redirected, this, [this, reply](const QUrl& target) {
        const QUrl next = current_.resolved(target);
        if (!isAllowedRedirect(current_, next)) {
            reply->abort();
            return;
        }
        current_ = next;
        if (!allowed_.load()) {
            reply->abort();
            return;
        }
        emit reply->redirectAllowed();
    });
    // Handled on the next turn: abort() finishes a reply inside the handlers above.
    connect(
        reply, &QNetworkReply::finished, this, [this, reply] { finishRequest(reply); },
        Qt::QueuedConnection);
    resourceTimer_.start(limits_.resource);
}

void FaviconFetch::finishRequest(QNetworkReply* reply) {
    if (ended_ || reply != reply_)
        return;
    resourceTimer_.stop();
    reply_ = nullptr;
    reply->disconnect(this);
    if (reply->isOpen())
        body_ += reply->readAll();
    const bool ok = reply->error() == QNetworkReply::NoError &&
                    reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200 &&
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
