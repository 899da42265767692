#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace hollowmere::test {

// The desktop portal's global shortcuts and, when asked to offer it, its remote desktop on
// `bus`: owns org.freedesktop.portal.Desktop, opens sessions through the Request/Response
// pattern (answering before the call's reply, so a client must listen first), records the
// shortcuts it is asked to bind and reports presses, records the devices selected and the keys
// sent, and answers Start as told.
class StandInPortal final : public QDBusVirtualObject {
  public:
    static const QString path;

    struct Binding {
        QString session;
        QString id;
        QString description;
        QString trigger;
    };

    explicit StandInPortal(QDBusConnection bus);
    ~StandInPortal() override;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

    // Whether what the portal sent `client` so far has reached it: true once an answer asked
    // after it has (one connection's messages arrive in order).
    static bool roundTrip(const QDBusConnection& client);

    // The user pressed the trigger of `id` in `session`.
    void activate(const QString& session, const QString& id);

    // Whether the name and the object were taken.
    bool registered = false;
    QStringList sessions;
    QStringList closed;
    std::vector<Binding> bindings;
    // What BindShortcuts answers: 0 bound, 1 the user cancelled.
    unsigned bindResponse = 0;
    // Called after each binding is recorded.
    std::function<void(const Binding&)> onBound;

    // The remote desktop's AvailableDeviceTypes (1 keyboard, 2 pointer); absent: the portal
    // has no remote desktop.
    std::optional<unsigned> remoteDesktopDevices;
    unsigned remoteDesktopVersion = 2;
    struct DeviceSelection {
        QString session;
        unsigned types = 0;
        std::optional<unsigned> persistMode;
        // Empty when none was passed.
        QString restoreToken;
    };
    QStringList remoteSessions;
    std::vector<DeviceSelection> selections;
    // What Start answers: 0 the user allowed it (with the devices and a new restore token,
    // "token-1", "token-2"...), 1 the user refused.
    unsigned startResponse = 0;
    int starts = 0;
    // NotifyKeyboardKeycode calls in order ("press 29", "release 29") and their sessions.
    QStringList keys;
    QStringList keySessions;

    // The desktop ends `session` on its side.
    void endSession(const QString& session);

  private:
    void respond(const QDBusMessage& message, const QVariantMap& options, unsigned response,
                 const QVariantMap& results);

    QDBusConnection bus_;
};

} // namespace hollowmere::test
