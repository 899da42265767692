/*
 * Answers the portal's D-Bus calls for every path under the root. handleMessage picks a branch by
 * member name, interface and argument count, records what the call carried in the public fields,
 * and replies. Calls that open a request go through respond, which sends the Request's Response
 * signal before the method reply, so a client only sees the answer if it listened on the request
 * path beforehand. activate and endSession send the signals a desktop sends unprompted, and
 * roundTrip lets a test wait until everything sent so far has reached a client.
 */
#include "StandInPortal.hpp"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QEventLoop>
#include <QTimer>

namespace hollowmere::test {

namespace {

// A request's or session's path element for the caller: its unique name without the colon,
// dots as underscores.
QString callerElement(const QDBusMessage& message) {
    // For a sender ":1.42" this gives "1_42"; request and session paths are built from it together
    // with the caller's token.
    return message.service().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
}

const char* const remoteDesktopInterface = "org.freedesktop.portal.RemoteDesktop";

// Gives the vardict at `index`, or an empty map when the call has fewer arguments; an a{sv}
// argument arrives still marshalled as a QDBusArgument, hence the qdbus_cast.
QVariantMap mapAt(const QList<QVariant>& arguments, int index) {
    if (index >= arguments.size())
        return {};
    return qdbus_cast<QVariantMap>(arguments.at(index).value<QDBusArgument>());
}

} // namespace

const QString StandInPortal::path = QStringLiteral("/org/freedesktop/portal/desktop");

StandInPortal::StandInPortal(QDBusConnection bus) : bus_(std::move(bus)) {
    // SubPath makes this one object receive calls for every path below the root, which is how
    // Close on a session path reaches handleMessage; registered is true only when both the object
    // and the service name were taken.
    registered = bus_.registerVirtualObject(QStringLiteral("/"), this, QDBusConnection::SubPath) &&
                 bus_.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
}

StandInPortal::~StandInPortal() {
    bus_.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    bus_.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
}

bool StandInPortal::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    const QString member = message.member();
    const QList<QVariant> arguments = message.arguments();
    // A call concerns the remote desktop either by its own interface or, for Properties Get and
    // GetAll, by the interface named in its first argument.
    const bool remoteDesktop =
        message.interface() == QLatin1String(remoteDesktopInterface) ||
        arguments.value(0).toString() == QLatin1String(remoteDesktopInterface);
    // With remoteDesktopDevices unset, every remote desktop call, properties included, fails with
    // UnknownInterface, as a portal without that interface would.
    if (remoteDesktop && !remoteDesktopDevices) {
        connection.send(
            message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"),
                                     QStringLiteral("No such interface")));
    } else if (member == QLatin1String("Get") && remoteDesktop) {
        // Any property other than "version" answers with the device types, so asking for
        // AvailableDeviceTypes gives remoteDesktopDevices.
        const unsigned value = arguments.value(1).toString() == QLatin1String("version")
                                   ? remoteDesktopVersion
                                   : *remoteDesktopDevices;
        connection.send(
            message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(value)))));
    } else if (member == QLatin1String("Get")) {
        // Every other Get, whatever interface or property it names, answers the uint 1; roundTrip
        // depends on this branch always answering.
        connection.send(
            message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(1u)))));
    } else if (member == QLatin1String("GetAll") && remoteDesktop) {
        const QVariantMap properties{
            {QStringLiteral("AvailableDeviceTypes"), QVariant::fromValue(*remoteDesktopDevices)},
            {QStringLiteral("version"), QVariant::fromValue(remoteDesktopVersion)}};
        connection.send(message.createReply(QVariant::fromValue(properties)));
    } else if (member == QLatin1String("CreateSession") && remoteDesktop) {
        const QVariantMap options = mapAt(arguments, 0);
        // With options {session_handle_token: "s1"} from ":1.42" the session is
        // /org/freedesktop/portal/desktop/session/1_42/s1.
        const QString session =
            QStringLiteral("%1/session/%2/%3")
                .arg(path, callerElement(message),
                     options.value(QStringLiteral("session_handle_token")).toString());
        remoteSessions.append(session);
        respond(message, options, 0, {{QStringLiteral("session_handle"), session}});
    } else if (member == QLatin1String("SelectDevices") && arguments.size() == 2) {
        const QVariantMap options = mapAt(arguments, 1);
        DeviceSelection selection;
        selection.session = arguments.at(0).value<QDBusObjectPath>().path();
        selection.types = options.value(QStringLiteral("types")).toUInt();
        if (options.contains(QStringLiteral("persist_mode")))
            selection.persistMode = options.value(QStringLiteral("persist_mode")).toUInt();
        selection.restoreToken = options.value(QStringLiteral("restore_token")).toString();
        selections.push_back(selection);
        respond(message, options, 0, {});
    } else if (member == QLatin1String("Start") && arguments.size() == 3) {
        // starts counts every Start, refused ones too, and the token takes that count: a refusal
        // followed by an allowed Start yields "token-2".
        ++starts;
        QVariantMap results;
        if (startResponse == 0) {
            results.insert(QStringLiteral("devices"), QVariant::fromValue(*remoteDesktopDevices));
            results.insert(QStringLiteral("restore_token"), QStringLiteral("token-%1").arg(starts));
        }
        respond(message, mapAt(arguments, 2), startResponse, results);
    } else if (member == QLatin1String("NotifyKeyboardKeycode") && arguments.size() == 4) {
        // Arguments are session, options, keycode and state; state 1 is recorded as a press and
        // any other value as a release, so keycode 29 pressed gives "press 29".
        keys.append(QStringLiteral("%1 %2")
                        .arg(arguments.at(3).toUInt() == 1 ? QStringLiteral("press")
                                                           : QStringLiteral("release"))
                        .arg(arguments.at(2).toInt()));
        keySessions.append(arguments.at(0).value<QDBusObjectPath>().path());
        connection.send(message.createReply());
    } else if (member == QLatin1String("CreateSession")) {
        const QVariantMap options = mapAt(arguments, 0);
        const QString session =
            QStringLiteral("%1/session/%2/%3")
                .arg(path, callerElement(message),
                     options.value(QStringLiteral("session_handle_token")).toString());
        sessions.append(session);
        respond(message, options, 0, {{QStringLiteral("session_handle"), session}});
    } else if (member == QLatin1String("BindShortcuts") && arguments.size() == 4) {
        const QString session = arguments.at(0).value<QDBusObjectPath>().path();
        // The shortcuts arrive as an array of (id, properties) structures, taken one at a time
        // from the marshalled argument.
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
        // Bindings are recorded and the response and reply sent before onBound runs, so a handler
        // that calls activate sends its signal after the client has its answer.
        bindings.insert(bindings.end(), added.begin(), added.end());
        respond(message, mapAt(arguments, 3), bindResponse, {});
        if (onBound)
            for (const Binding& binding : added)
                onBound(binding);
    } else if (member == QLatin1String("Close")) {
        // Close on any other interface, such as a request's, is answered but not recorded.
        if (message.interface() == QLatin1String("org.freedesktop.portal.Session"))
            closed.append(message.path());
        connection.send(message.createReply());
    } else {
        return false;
    }
    return true;
}

void StandInPortal::activate(const QString& session, const QString& id) {
    auto signal =
        QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.GlobalShortcuts"),
                                   QStringLiteral("Activated"));
    // Activated carries the session, the shortcut id, a timestamp of 0 and empty options; it has
    // no destination, so any listener on the bus can receive it.
    signal << QVariant::fromValue(QDBusObjectPath(session)) << id << qulonglong(0) << QVariantMap();
    bus_.send(signal);
}

void StandInPortal::endSession(const QString& session) {
    auto signal = QDBusMessage::createSignal(
        session, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Closed"));
    signal << QVariantMap();
    bus_.send(signal);
}

void StandInPortal::respond(const QDBusMessage& message, const QVariantMap& options,
                            unsigned response, const QVariantMap& results) {
    // The request path mirrors the session path with the caller's handle_token, e.g.
    // /org/freedesktop/portal/desktop/request/1_42/t1.
    const QString request = QStringLiteral("%1/request/%2/%3")
                                .arg(path, callerElement(message),
                                     options.value(QStringLiteral("handle_token")).toString());
    auto signal = QDBusMessage::createSignal(
        request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
    // The Response goes out before the reply naming the request, so a client that subscribes only
    // after the reply misses it.
    signal << response << results;
    bus_.send(signal);
    bus_.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
}

bool StandInPortal::roundTrip(const QDBusConnection& client) {
    auto ask = QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop", path,
                                              "org.freedesktop.DBus.Properties", "Get");
    ask << QString("org.freedesktop.portal.GlobalShortcuts") << QString("version");
    // Sent from `client` and answered from the portal's connection; because that connection's
    // messages arrive in order, the answer comes after every signal the portal sent earlier.
    QDBusPendingCallWatcher answer(client.asyncCall(ask));
    QEventLoop loop;
    QObject::connect(&answer, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
    // Waits at most 10 seconds; false then means the answer never came.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    if (!answer.isFinished())
        loop.exec();
    return answer.isFinished();
}

} // namespace hollowmere::test
