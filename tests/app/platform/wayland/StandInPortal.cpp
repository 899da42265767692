#include "StandInPortal.hpp"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace hollowmere::test {

namespace {

// A request's or session's path element for the caller: its unique name without the colon,
// dots as underscores.
QString callerElement(const QDBusMessage& message) {
    return message.service().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
}

QVariantMap mapAt(const QList<QVariant>& arguments, int index) {
    if (index >= arguments.size())
        return {};
    return qdbus_cast<QVariantMap>(arguments.at(index).value<QDBusArgument>());
}

} // namespace

const QString StandInPortal::path = QStringLiteral("/org/freedesktop/portal/desktop");

StandInPortal::StandInPortal(QDBusConnection bus) : bus_(std::move(bus)) {
    registered = bus_.registerVirtualObject(QStringLiteral("/"), this, QDBusConnection::SubPath) &&
                 bus_.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
}

StandInPortal::~StandInPortal() {
    bus_.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
}

bool StandInPortal::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    const QString member = message.member();
    const QList<QVariant> arguments = message.arguments();
    if (member == QLatin1String("Get")) {
        connection.send(
            message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(1u)))));
    } else if (member == QLatin1String("CreateSession")) {
        const QVariantMap options = mapAt(arguments, 0);
        const QString session = QStringLiteral("%1/session/%2/%3")
                                    .arg(path, callerElement(message),
                                         options.value(QStringLiteral("session_handle_token"))
                                             .toString());
        sessions.append(session);
        respond(message, options, 0, {{QStringLiteral("session_handle"), session}});
    } else if (member == QLatin1String("BindShortcuts") && arguments.size() == 4) {
        const QString session = arguments.at(0).value<QDBusObjectPath>().path();
        const auto list = arguments.at(1).value<QDBusArgument>();
        std::vector<Binding> added;
        list.beginArray();
        while (!list.atEnd()) {
            Binding binding{session, {}, {}, {}};
            QVariantMap properties;
            list.beginStructure();
            list >> binding.id >> properties;
            list.endStructure();
            binding.description = properties.value(QStringLiteral("description")).toString();
            binding.trigger = properties.value(QStringLiteral("preferred_trigger")).toString();
            added.push_back(binding);
        }
        list.endArray();
        bindings.insert(bindings.end(), added.begin(), added.end());
        respond(message, mapAt(arguments, 3), bindResponse, {});
        if (onBound)
            for (const Binding& binding : added)
                onBound(binding);
    } else if (member == QLatin1String("Close")) {
        if (message.interface() == QLatin1String("org.freedesktop.portal.Session"))
            closed.append(message.path());
        connection.send(message.createReply());
    } else {
        return false;
    }
    return true;
}

void StandInPortal::activate(const QString& session, const QString& id) {
    auto signal = QDBusMessage::createSignal(
        path, QStringLiteral("org.freedesktop.portal.GlobalShortcuts"), QStringLiteral("Activated"));
    signal << QVariant::fromValue(QDBusObjectPath(session)) << id << qulonglong(0)
           << QVariantMap();
    bus_.send(signal);
}

void StandInPortal::respond(const QDBusMessage& message, const QVariantMap& options,
                            unsigned response, const QVariantMap& results) {
    const QString request =
        QStringLiteral("%1/request/%2/%3")
            .arg(path, callerElement(message), options.value(QStringLiteral("handle_token")).toString());
    auto signal = QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"),
                                             QStringLiteral("Response"));
    signal << response << results;
    bus_.send(signal);
    bus_.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
}

} // namespace hollowmere::test
