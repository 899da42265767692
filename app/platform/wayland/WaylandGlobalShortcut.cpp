/*
 * Registers one global shortcut through the desktop portal's GlobalShortcuts interface on D-Bus.
 * The constructor asks asynchronously for the interface's version; until the answer arrives
 * portal_ is asking, then it becomes absent (error or version below 1) or offered. With the portal
 * offered, grab opens a session: CreateSession, then, in answered, BindShortcuts with a preferred
 * trigger built from the layout's symbol name, moving step_ through creating, binding and bound.
 * Activated signals emit pressed only while the shortcut is held and bound, and only for this
 * session and shortcut id. Without the portal, a log line asks the user once to bind a command in
 * the compositor instead.
 */
#include "app/platform/wayland/WaylandGlobalShortcut.hpp"

#include "app/platform/wayland/WaylandKeyboardLayout.hpp"
#include "app/platform/wayland/WaylandLog.hpp"
#include "core/input/Hotkey.hpp"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace {

// One entry of BindShortcuts' list: the id and its properties, a(sa{sv}) on the bus.
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};

// Both operators must follow the (sa{sv}) layout exactly, since the same struct is sent in
// BindShortcuts and read back from its results.
QDBusArgument& operator<<(QDBusArgument& out, const PortalShortcut& shortcut) {
    out.beginStructure();
    out << shortcut.id << shortcut.properties;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, PortalShortcut& shortcut) {
    in.beginStructure();
    in >> shortcut.id >> shortcut.properties;
    in.endStructure();
    return in;
}

} // namespace

// Lets QVariant::fromValue and qdbus_cast carry the struct and lists of it.
Q_DECLARE_METATYPE(PortalShortcut)

namespace hollowmere {

namespace {

const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

} // namespace

WaylandGlobalShortcut::WaylandGlobalShortcut(QDBusConnection bus)
    : bus_(std::move(bus)), layout_(WaylandKeyboardLayout::open()) {
    // Registered before any call, since both the list sent with BindShortcuts and the one read
    // from its answer go through these types.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    // With no bus, the state is settled at once and waySettled is not emitted.
    if (!bus_.isConnected()) {
        portal_ = Portal::absent;
        return;
    }
    auto ask = QDBusMessage::createMethodCall(portal::service, portal::path,
                                              QStringLiteral("org.freedesktop.DBus.Properties"),
                                              QStringLiteral("Get"));
    ask << shortcutsInterface << QStringLiteral("version");
    // Parented to this object, so a reply that never comes is freed with it; deleteLater frees it
    // once answered.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(ask), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *watcher;
        // A failed call or a value that is not a number reads as 0, so either way the portal
        // counts as absent.
        const unsigned version = reply.isValid() ? reply.value().variant().toUInt() : 0;
        if (version < 1) {
            portal_ = Portal::absent;
            if (reply.isError())
                qCInfo(lcWayland, "shortcut: no global shortcuts portal (%s)",
                       qPrintable(reply.error().name()));
            // A grab made while the question was pending is explained only now.
            if (held_)
                explainCompositorBinding();
            emit waySettled();
            return;
        }
        portal_ = Portal::offered;
        qCInfo(lcWayland, "shortcut: through the desktop portal (version %u)", version);
        // Any sender: the session handle, known only to this client and the portal, tells ours.
        bus_.connect(QString(), portal::path, shortcutsInterface, QStringLiteral("Activated"), this,
                     SLOT(activated(QDBusMessage)));
        // A grab made while asking was deferred until here.
        if (held_ && wanted_)
            openSession();
        emit waySettled();
    });
}

WaylandGlobalShortcut::~WaylandGlobalShortcut() {
    closeSession();
}

std::string WaylandGlobalShortcut::trigger(const std::string& symbol,
                                           std::uint32_t carbonModifiers) {
    std::string text;
    // Hotkey's flags under their Linux meanings (Command is Ctrl, Control is Super).
    if (carbonModifiers & Hotkey::cmdKey)
        text += "CTRL+";
    if (carbonModifiers & Hotkey::optionKey)
        text += "ALT+";
    if (carbonModifiers & Hotkey::shiftKey)
        text += "SHIFT+";
    if (carbonModifiers & Hotkey::controlKey)
        text += "LOGO+";
    return text + symbol;
}

// Never refuses: every outcome is only logged, and the key is remembered even before the portal
// has answered.
std::optional<GlobalShortcut::Refusal> WaylandGlobalShortcut::grab(std::uint32_t keyCode,
                                                                   std::uint32_t carbonModifiers) {
    wanted_ = std::pair(keyCode, carbonModifiers);
    held_ = true;
    switch (portal_) {
    case Portal::asking:
        break; // the answer opens the session
    case Portal::absent:
        explainCompositorBinding();
        break;
    case Portal::offered:
        // The same key again (after the recorder let it go) keeps its session: binding anew
        // could make the desktop ask the user again.
        if (step_ == Step::none || sessionFor_ != wanted_)
            openSession();
        break;
    }
    return std::nullopt;
}

void WaylandGlobalShortcut::ungrab() {
    // The session stays: presses are ignored until the shortcut is taken again.
    held_ = false;
}

void WaylandGlobalShortcut::explainCompositorBinding() {
    // At most one such log line per object.
    if (explained_)
        return;
    explained_ = true;
    qCInfo(lcWayland, "shortcut: bind a key to \"hollowmere --toggle\" in the compositor's "
                      "settings to open the panel");
}

void WaylandGlobalShortcut::openSession() {
    // The earlier session is closed and its pending request dropped, so only one session is alive
    // at a time.
    closeSession();
    sessionFor_ = wanted_;
    step_ = Step::creating;
    QVariantMap options;
    options.insert(QStringLiteral("session_handle_token"), portal::newToken());
    request(QStringLiteral("CreateSession"), {}, options);
}

void WaylandGlobalShortcut::closeSession() {
    request_.reset();
    if (!session_.isEmpty()) {
        portal::callWithoutAnswer(bus_, session_, portal::sessionInterface,
                                  QStringLiteral("Close"));
        session_.clear();
    }
    step_ = Step::none;
    sessionFor_.reset();
}

void WaylandGlobalShortcut::request(const QString& method, QList<QVariant> arguments,
                                    QVariantMap options) {
    // Each request replaces request_; a refusal closes the session, leaving step_ none so the next
    // grab tries again.
    request_ = PortalRequest::send(
        bus_, shortcutsInterface, method, std::move(arguments), std::move(options), this,
        [this](unsigned response, const QVariantMap& results) { answered(response, results); },
        [this, method](const QString& message) {
            qCWarning(lcWayland, "shortcut: the portal refused %s: %s", qPrintable(method),
                      qPrintable(message));
            closeSession();
        });
}

void WaylandGlobalShortcut::answered(unsigned response, const QVariantMap& results) {
    // step_ tells which of the two requests this answer belongs to.
    if (step_ == Step::creating) {
        session_ = portal::asPath(results.value(QStringLiteral("session_handle")));
        if (response != 0 || session_.isEmpty()) {
            qCWarning(lcWayland, "shortcut: the portal opened no session (response %u)", response);
            closeSession();
            return;
        }
        step_ = Step::binding;
        QVariantMap properties;
        properties.insert(QStringLiteral("description"), tr("Open Hollowmere"));
        // Without a layout, or a symbol for the key code, no preferred trigger is sent and the
        // choice is left to the desktop.
        const auto symbol = layout_ ? layout_->symbolName(sessionFor_->first) : std::nullopt;
        if (symbol)
            properties.insert(QStringLiteral("preferred_trigger"),
                              QString::fromStdString(trigger(*symbol, sessionFor_->second)));
        // The last argument is an empty parent window.
        const QList<PortalShortcut> shortcuts{{QString::fromLatin1(shortcutId), properties}};
        request(QStringLiteral("BindShortcuts"),
                {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(shortcuts),
                 QString()},
                {});
        return;
    }
    if (step_ == Step::binding) {
        if (response != 0) {
            // Declined or cancelled: the session holds nothing. The next change of the
            // shortcut asks again.
            qCInfo(lcWayland, "shortcut: the desktop did not bind the shortcut (response %u)",
                   response);
            // closeSession clears sessionFor_; restoring it and marking the step bound makes grab
            // with the same key skip reopening, so the user is not asked again, while the empty
            // session_ makes activated ignore presses.
            const auto declined = sessionFor_;
            closeSession();
            sessionFor_ = declined;
            step_ = Step::bound;
            return;
        }
        step_ = Step::bound;
        QString triggerText;
        const QVariant list = results.value(QStringLiteral("shortcuts"));
        // The results' list arrives as a raw QDBusArgument; any other type is skipped and the
        // binding is logged without its trigger.
        if (list.metaType() == QMetaType::fromType<QDBusArgument>()) {
            const auto boundList = qdbus_cast<QList<PortalShortcut>>(list.value<QDBusArgument>());
            for (const PortalShortcut& bound : boundList)
                if (bound.id == QLatin1String(shortcutId))
                    triggerText =
                        bound.properties.value(QStringLiteral("trigger_description")).toString();
        }
        qCInfo(lcWayland, "shortcut: bound at the portal%s%s", triggerText.isEmpty() ? "" : " to ",
               qPrintable(triggerText));
    }
}

void WaylandGlobalShortcut::activated(const QDBusMessage& signal) {
    const QList<QVariant> arguments = signal.arguments();
    // Argument 0 is the session handle and argument 1 the shortcut id; presses arriving after
    // ungrab or before binding finishes are dropped.
    if (arguments.size() < 2 || !held_ || step_ != Step::bound || session_.isEmpty())
        return;
    if (portal::asPath(arguments.at(0)) == session_ && arguments.at(1).toString() == shortcutId)
        emit pressed();
}

} // namespace hollowmere
