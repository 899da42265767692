#pragma once

#include "app/icons/FaviconHost.hpp"
#include "app/icons/FaviconImage.hpp"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace hollowmere {

// How much one website-icon request may take.
struct FaviconLimits {
    qint64 maxBody = 2 * 1024 * 1024;          // bytes; a longer body is cut off and refused
    std::chrono::milliseconds stall{5000};     // without a byte arriving
    std::chrono::milliseconds resource{10000}; // for one resource, redirects included
};

// One site's search for its icon: its home page, the icons the page links to, then
// "/favicon.ico"; the first that decodes wins. Every request (and every redirect) stays with
// the link's host and port, over http or https. The host is resolved once, its addresses
// vetted, and every request connects to the chosen address itself, so a DNS answer that
// changes later cannot lead anywhere else. Lives on the thread of `network`.
class FaviconFetch : public QObject {
    Q_OBJECT

  public:
    // The icon found, or absent; `cancelled` when requests were no longer allowed.
    using Done = std::function<void(std::optional<FaviconImage> icon, bool cancelled)>;

    // `allowed` is read before every request; once false the fetch ends as cancelled.
    FaviconFetch(QNetworkAccessManager& network, FaviconHost::Resolver resolver, QString site,
                 QUrl page, FaviconLimits limits, const std::atomic<bool>& allowed, Done done,
                 QObject* parent = nullptr);
    ~FaviconFetch() override;

    void start();
    // Stops at once; `done` is not called.
    void abort();

    static QByteArray userAgent();

  private:
    using Then = std::function<void(std::optional<QByteArray> body, QUrl finalURL)>;

    void onResolved(const FaviconHost::Addresses& addresses);
    void get(const QUrl& url, Then then);
    void send(const QUrl& url);
    void finishRequest(QNetworkReply* reply);
    void tryNextCandidate();
    void finish(std::optional<FaviconImage> icon, bool cancelled);
    bool isAllowedTarget(const QUrl& url) const;
    bool isAllowedRedirect(const QUrl& from, const QUrl& to) const;

    QNetworkAccessManager& network_;
    FaviconHost::Resolver resolver_;
    QString site_;
    QUrl page_;
    FaviconLimits limits_;
    const std::atomic<bool>& allowed_;
    Done done_;

    QHostAddress address_; // where every request connects
    std::deque<QUrl> candidates_;
    QPointer<QNetworkReply> reply_;
    QUrl current_; // the URL the reply is at, following its redirects
    int redirects_ = 0;
    QByteArray body_;
    Then then_;
    QTimer resourceTimer_;
    bool ended_ = false;
};

} // namespace hollowmere
