#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>

class QDBusMessage;

namespace hollowmere {

// What the desktop portal's calls have in common.
namespace portal {
inline const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
inline const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");

// A handle token no other request or session of this process has: "hollowmere_<pid>_<n>".
QString newToken();
// The portal's results arrive as a{sv}, already unpacked or still marshalled.
QVariantMap asMap(const QVariant& value);
// Object paths arrive as "o" from some portals and as "s" from others.
QString asPath(const QVariant& value);
// Calls `method` of `interface` on the portal's object at `objectPath`, not waiting for it.
void callWithoutAnswer(const QDBusConnection& bus, const QString& objectPath,
                       const QString& interface, const QString& method);
} // namespace portal

// One call to a portal method that answers later, through the Response signal of a Request
// object. Its Response is listened for before the call goes out (the request's path is known
// from the sender's name and the handle token), so that a fast answer is not missed; a portal
// that answers on a path of its own is followed there. GUI thread; nothing waits on the bus.
class PortalRequest final : public QObject {
    Q_OBJECT

  public:
    // The user's or the portal's answer: 0 granted, 1 cancelled, 2 otherwise ended.
    using Answered = std::function<void(unsigned response, const QVariantMap& results)>;
    // The call itself failed (no such method, bad arguments).
    using Failed = std::function<void(const QString& message)>;

    // Dropping the handle cancels the request: no callback comes any more, and the portal is
    // told to close a request still unanswered. Callbacks may drop it.
    struct Cancel {
        void operator()(PortalRequest* request) const;
    };
    using Handle = std::unique_ptr<PortalRequest, Cancel>;

    // Calls `method` of `interface` with `arguments` and then `options` (with a handle token
    // added). At most one of the callbacks is called, once. `owner` ends the request with it.
    static Handle send(QDBusConnection bus, const QString& interface, const QString& method,
                       QList<QVariant> arguments, QVariantMap options, QObject* owner,
                       Answered answered, Failed failed);

  private slots:
    void responseArrived(const QDBusMessage& signal);

  private:
    PortalRequest(QDBusConnection bus, Answered answered, Failed failed, QObject* owner);
    void listen(const QString& requestPath);
    void stopListening();
    void cancel();

    QDBusConnection bus_;
    QString path_;
    Answered answered_;
    Failed failed_;
};

} // namespace hollowmere
