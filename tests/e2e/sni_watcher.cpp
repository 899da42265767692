// A StatusNotifierWatcher on the session bus, as a desktop's panel runs one: owns
// org.kde.StatusNotifierWatcher, says a host is registered, and prints "ready" once it owns the
// name, then "registered <service><path>" for each item that registers itself, and, as a host
// listens for them to redraw the item, "signal <name>" for each change an item announces.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>

#include <cstdio>

namespace {

constexpr auto watcherName = "org.kde.StatusNotifierWatcher";

class Watcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

  public:
    QStringList items() const { return items_; }
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

  public slots:
    void RegisterStatusNotifierItem(const QString& serviceOrPath) {
        // An item may name its object path alone; then it lives on the caller's connection.
        const QString item = serviceOrPath.startsWith(QLatin1Char('/'))
                                 ? message().service() + serviceOrPath
                                 : serviceOrPath + QStringLiteral("/StatusNotifierItem");
        if (!items_.contains(item))
            items_ << item;
        std::printf("registered %s\n", qPrintable(item));
        std::fflush(stdout);
        const int slash = static_cast<int>(item.indexOf(QLatin1Char('/')));
        for (const char* name : {"NewIcon", "NewToolTip", "NewTitle", "NewStatus"}) {
            QDBusConnection::sessionBus().connect(
                item.left(slash), item.mid(slash), QStringLiteral("org.kde.StatusNotifierItem"),
                QString::fromLatin1(name), this, SLOT(itemChanged(QDBusMessage)));
        }
        emit StatusNotifierItemRegistered(item);
    }

    void RegisterStatusNotifierHost(const QString&) { emit StatusNotifierHostRegistered(); }

  private slots:
    void itemChanged(const QDBusMessage& signal) {
        std::printf("signal %s\n", qPrintable(signal.member()));
        std::fflush(stdout);
    }

  signals:
    void StatusNotifierItemRegistered(const QString& item);
    void StatusNotifierItemUnregistered(const QString& item);
    void StatusNotifierHostRegistered();

  private:
    QStringList items_;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "sni_watcher: no session bus: %s\n",
                     qPrintable(bus.lastError().message()));
        return 2;
    }
    Watcher watcher;
    // The object first, so that whoever sees the name can call it at once.
    if (!bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                QDBusConnection::ExportAllProperties)) {
        std::fprintf(stderr, "sni_watcher: cannot export the watcher\n");
        return 2;
    }
    const auto reply = bus.interface()->registerService(
        QString::fromLatin1(watcherName), QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        std::fprintf(stderr, "sni_watcher: %s is taken\n", watcherName);
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

#include "sni_watcher.moc"
