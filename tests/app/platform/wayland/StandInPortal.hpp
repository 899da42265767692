#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace hollowmere::test {

// The desktop portal's global shortcuts on `bus`: owns org.freedesktop.portal.Desktop, opens
// sessions through the Request/Response pattern (answering before the call's reply, so a
// client must listen first), records the shortcuts it is asked to bind, and reports presses.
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

  private:
    void respond(const QDBusMessage& message, const QVariantMap& options, unsigned response,
                 const QVariantMap& results);

    QDBusConnection bus_;
};

} // namespace hollowmere::test
