/*
 * Carries out the portal's request and response pattern. send() derives the expected Request path
 * from the bus's unique name and a fresh handle token, subscribes to its Response signal, and only
 * then makes the call. The call's own reply either reports failure through failed_ or names a
 * different request path to follow. responseArrived hands the answer once to answered_, and
 * cancel, run by the Handle's deleter, keeps either callback from running after the owner lets go.
 */
#include "app/platform/wayland/PortalRequest.hpp"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <atomic>

#include <unistd.h>

namespace hollowmere {

namespace {
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
} // namespace

namespace portal {

QString newToken() {
    static std::atomic<int> made{0};
    // The process id separates tokens between processes and the atomic counter within one: pid
    // 4321 gives hollowmere_4321_1, then hollowmere_4321_2.
    return QStringLiteral("hollowmere_%1_%2").arg(::getpid()).arg(++made);
}

QVariantMap asMap(const QVariant& value) {
    // A QDBusArgument is still marshalled and needs qdbus_cast; anything else goes through
    // QVariant's own map conversion.
    if (value.metaType() == QMetaType::fromType<QDBusArgument>())
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value.toMap();
}

QString asPath(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

void callWithoutAnswer(const QDBusConnection& bus, const QString& objectPath,
                       const QString& interface, const QString& method) {
    // The pending reply is discarded, so any error from this call goes unseen.
    bus.asyncCall(QDBusMessage::createMethodCall(service, objectPath, interface, method));
}

} // namespace portal

void PortalRequest::Cancel::operator()(PortalRequest* request) const {
    // cancel clears both callbacks first, so neither runs even if a reply is already queued.
    request->cancel();
    // Later: a callback dropping its own request is still running inside it.
    request->deleteLater();
}

PortalRequest::PortalRequest(QDBusConnection bus, Answered answered, Failed failed, QObject* owner)
    : QObject(owner), bus_(std::move(bus)), answered_(std::move(answered)),
      failed_(std::move(failed)) {}

PortalRequest::Handle PortalRequest::send(QDBusConnection bus, const QString& interface,
                                          const QString& method, QList<QVariant> arguments,
                                          QVariantMap options, QObject* owner, Answered answered,
                                          Failed failed) {
    Handle request(new PortalRequest(bus, std::move(answered), std::move(failed), owner));
    const QString token = portal::newToken();
    options.insert(QStringLiteral("handle_token"), token);
    // A unique name such as :1.42 loses its colon and has its dots replaced with underscores,
    // giving 1_42, as it appears in request paths.
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString expected =
        QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    request->listen(expected);

    auto call = QDBusMessage::createMethodCall(portal::service, portal::path, interface, method);
    arguments.append(options);
    call.setArguments(arguments);
    PortalRequest* self = request.get();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), self);
    connect(watcher, &QDBusPendingCallWatcher::finished, self, [self, watcher, expected] {
        watcher->deleteLater();
        // path_ is empty once a Response was handled or the request was cancelled, which makes
        // this reply stale.
        if (self->path_.isEmpty())
            return; // answered or cancelled meanwhile
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (reply.isError()) {
            self->stopListening();
            // The callback is moved out and answered_ cleared before the call, so only one
            // callback ever runs.
            const Failed failed = std::move(self->failed_);
            self->answered_ = nullptr;
            if (failed)
                failed(reply.error().message()); // may drop the request: nothing after it
            return;
        }
        // Portals older than the handle token answer on a path of their own.
        if (reply.value().path() != expected)
            self->listen(reply.value().path());
    });
    return request;
}

void PortalRequest::listen(const QString& requestPath) {
    // Any earlier subscription is dropped, so only one path is listened to at a time.
    stopListening();
    path_ = requestPath;
    bus_.connect(QString(), path_, requestInterface, QStringLiteral("Response"), this,
                 SLOT(responseArrived(QDBusMessage)));
}

void PortalRequest::stopListening() {
    if (path_.isEmpty())
        return;
    bus_.disconnect(QString(), path_, requestInterface, QStringLiteral("Response"), this,
                    SLOT(responseArrived(QDBusMessage)));
    path_.clear();
}

void PortalRequest::cancel() {
    answered_ = nullptr;
    failed_ = nullptr;
    // Close is sent only while still waiting, since an answered or failed request has no path
    // left.
    if (path_.isEmpty())
        return;
    portal::callWithoutAnswer(bus_, path_, requestInterface, QStringLiteral("Close"));
    stopListening();
}

void PortalRequest::responseArrived(const QDBusMessage& signal) {
    // Signals for other paths, or with too few arguments for a response code and results, are
    // ignored.
    if (signal.path() != path_ || signal.arguments().size() < 2)
        return;
    stopListening();
    // The callback is moved to a local first, so an answered() that drops this request still runs
    // safely to its end.
    const Answered answered = std::move(answered_);
    failed_ = nullptr;
    if (answered)
        answered(signal.arguments().at(0).toUInt(), portal::asMap(signal.arguments().at(1)));
}

} // namespace hollowmere
