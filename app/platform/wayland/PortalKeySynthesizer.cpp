/*
 * Turns keystrokes into kernel key events sent as NotifyKeyboardKeycode calls to the portal's
 * remote desktop session. The constructor reads the portal's properties asynchronously, and
 * portalAnswered records whether a keyboard is offered. A session then goes through CreateSession,
 * SelectDevices and Start, each sent through a PortalRequest and handled in answered() according
 * to step_. Keystrokes posted meanwhile queue in pending_, timed from the first, and go out once
 * step_ reaches started unless they waited longer than wait_. A refusal, or the session closing
 * before it started, sets step_ to refused, after which isAvailable is false and post drops
 * keystrokes.
 */
#include "app/platform/wayland/PortalKeySynthesizer.hpp"

#include "app/platform/KeyPositions.hpp"
#include "app/platform/wayland/HeldModifiers.hpp"
#include "app/platform/wayland/WaylandLog.hpp"
#include "core/input/Hotkey.hpp"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <xkbcommon/xkbcommon.h>

namespace hollowmere {

namespace {

const QString remoteDesktopInterface = QStringLiteral("org.freedesktop.portal.RemoteDesktop");

// The portal's device type of a keyboard, in AvailableDeviceTypes, SelectDevices and Start.
constexpr unsigned keyboardDevice = 1;
// Kept until the user revokes it, across runs (persist_mode 2), from portal version 2 on.
constexpr unsigned persistUntilRevoked = 2;
constexpr unsigned firstPersistingVersion = 2;

// Kernel input codes of the left-hand modifier keys.
constexpr int leftCtrl = 29, leftShift = 42, leftAlt = 56, leftMeta = 125;

} // namespace

PortalKeySynthesizer::PortalKeySynthesizer(Tokens tokens, QDBusConnection bus,
                                           std::chrono::milliseconds wait)
    : bus_(std::move(bus)), tokens_(std::move(tokens)), wait_(wait),
      context_(nullptr, xkb_context_unref), latin_(nullptr, xkb_keymap_unref) {
    // Without a session bus, portal_ is absent from the start, so isAvailable is false and no
    // D-Bus call is ever made.
    if (!bus_.isConnected()) {
        portal_ = Portal::absent;
        qCInfo(lcWayland, "paste: no virtual keyboard and no session bus; entries are only "
                          "copied");
        return;
    }
    // One Properties.GetAll call reads every property of the RemoteDesktop interface; only
    // AvailableDeviceTypes and version are used.
    auto ask = QDBusMessage::createMethodCall(portal::service, portal::path,
                                              QStringLiteral("org.freedesktop.DBus.Properties"),
                                              QStringLiteral("GetAll"));
    ask << remoteDesktopInterface;
    // The watcher is parented to this object, so it goes with it if no reply comes; once a reply
    // arrives it deletes itself later.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(ask), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<QVariantMap> reply = *watcher;
        // Any error makes the portal absent, and keystrokes queued while waiting are dropped
        // because no session can start.
        if (reply.isError()) {
            portal_ = Portal::absent;
            pending_.clear();
            qCInfo(lcWayland,
                   "paste: no virtual keyboard and no remote desktop portal (%s); entries are "
                   "only copied",
                   qPrintable(reply.error().name()));
            return;
        }
        const QVariantMap properties = reply.value();
        // A missing property reads as 0: a missing AvailableDeviceTypes has no keyboard bit, so
        // the portal counts as absent, and a missing version leaves out the persistence options.
        portalAnswered(properties.value(QStringLiteral("AvailableDeviceTypes")).toUInt(),
                       properties.value(QStringLiteral("version")).toUInt());
    });
}

PortalKeySynthesizer::~PortalKeySynthesizer() {
    // Closing cancels an outstanding request and tells the portal to end a live session, so no
    // callback reaches a destroyed object.
    closeSession();
}

void PortalKeySynthesizer::portalAnswered(unsigned devices, unsigned version) {
    // devices is a bitmask of device types, and only the keyboard bit (1) matters: 3 passes, 2
    // does not.
    if (!(devices & keyboardDevice)) {
        portal_ = Portal::absent;
        pending_.clear();
        qCInfo(lcWayland, "paste: the remote desktop portal offers no keyboard; entries are "
                          "only copied");
        return;
    }
    portal_ = Portal::offered;
    version_ = version;
    // A kept permission is normally restored without a question: the session is ready before
    // the first paste.
    if (!pending_.empty() || !tokens_.kept.empty())
        openSession();
}

bool PortalKeySynthesizer::isAvailable() const {
    // A portal still being asked counts as available, so post queues keystrokes until it answers.
    return portal_ != Portal::absent && step_ != Step::refused;
}

std::string PortalKeySynthesizer::method() const {
    return "the desktop portal's remote desktop keyboard";
}

std::uint32_t PortalKeySynthesizer::heldModifiers() {
    return wayland::heldModifiers();
}

// A key code with no X11 position is not pressed at all.
void PortalKeySynthesizer::postKeystroke(std::uint32_t keyCode, std::uint32_t carbonModifiers) {
    // Keymaps number keys as X11 does: the kernel's code plus 8.
    if (const auto key = KeyPositions::x11KeyCode(keyCode))
        post(*key - 8, carbonModifiers);
}

void PortalKeySynthesizer::postCharacterKeystroke(char32_t character,
                                                  std::uint32_t carbonModifiers) {
    // The keymap is built once and then kept; if xkbcommon cannot build it, latin_ stays empty,
    // the keystroke is dropped, and the next call tries again.
    if (!latin_) {
        context_.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
        // evdev rules, a pc105 model and the us layout, with no variant or options, so the result
        // does not depend on the user's own keyboard settings.
        const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
        if (context_)
            latin_.reset(
                xkb_keymap_new_from_names(context_.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
        if (!latin_)
            return;
    }
    const xkb_keysym_t wanted = xkb_utf32_to_keysym(character);
    xkb_keymap* keymap = latin_.get();
    // Scans every keycode for one whose level 0 in layout 0 yields exactly this keysym. So 'a' is
    // found but 'A' is not, since it sits on level 1, and Shift has to come from carbonModifiers.
    for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap); key <= xkb_keymap_max_keycode(keymap);
         ++key) {
        const xkb_keysym_t* syms = nullptr;
        // Keycodes below 8 have no kernel code, because kernel code = keycode − 8.
        if (key >= 8 && xkb_keymap_key_get_syms_by_level(keymap, key, 0, 0, &syms) == 1 &&
            syms[0] == wanted) {
            // The first matching key wins; a character found on no unshifted key is dropped
            // silently.
            post(static_cast<int>(key) - 8, carbonModifiers);
            return;
        }
    }
}

void PortalKeySynthesizer::post(int key, std::uint32_t carbonModifiers) {
    if (!isAvailable())
        return;
    // Modifiers go down in the order Meta, Alt, Ctrl, Shift and come up in reverse around one
    // press of the key: cmdKey|shiftKey gives 29↓ 42↓ key↓ key↑ 42↑ 29↑.
    std::vector<int> modifiers;
    if (carbonModifiers & Hotkey::controlKey)
        modifiers.push_back(leftMeta);
    if (carbonModifiers & Hotkey::optionKey)
        modifiers.push_back(leftAlt);
    if (carbonModifiers & Hotkey::cmdKey)
        modifiers.push_back(leftCtrl);
    if (carbonModifiers & Hotkey::shiftKey)
        modifiers.push_back(leftShift);
    // pendingSince_ is set only when the queue is empty, so the wait is measured from the oldest
    // waiting keystroke, not the newest.
    if (pending_.empty())
        pendingSince_ = std::chrono::steady_clock::now();
    for (const int modifier : modifiers)
        pending_.emplace_back(modifier, 1u);
    pending_.emplace_back(key, 1u);
    pending_.emplace_back(key, 0u);
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
        pending_.emplace_back(*it, 0u);

    // With a session started the queue goes out at once, and with the portal offered but no
    // session this paste opens one. In every other state the keystroke only queues.
    if (step_ == Step::started)
        sendPending();
    else if (portal_ == Portal::offered && step_ == Step::none)
        openSession();
    // Otherwise the keystroke waits for the portal's answer or the user's.
}

void PortalKeySynthesizer::sendPending() {
    // A moved-from vector is valid but unspecified, so it is cleared to make it surely empty for
    // later keystrokes.
    const std::vector<KeyEvent> events = std::move(pending_);
    pending_.clear();
    // Calls from one connection arrive in the order they were made.
    for (const auto& [key, state] : events) {
        auto call =
            QDBusMessage::createMethodCall(portal::service, portal::path, remoteDesktopInterface,
                                           QStringLiteral("NotifyKeyboardKeycode"));
        // Each event is its own call: the session path, empty options, the kernel code, and 1 for
        // down or 0 for up.
        call << QVariant::fromValue(QDBusObjectPath(session_)) << QVariantMap() << key << state;
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
            watcher->deleteLater();
            // sendFailed_ is never reset, so this object logs only its first refused key, however
            // many follow.
            if (watcher->isError() && !sendFailed_) {
                sendFailed_ = true;
                qCWarning(lcWayland, "paste: the remote desktop portal refused a key: %s",
                          qPrintable(watcher->error().message()));
            }
        });
    }
}

void PortalKeySynthesizer::openSession() {
    // Ends any earlier session and outstanding request before a new CreateSession request starts.
    closeSession();
    step_ = Step::creating;
    QVariantMap options;
    // The answer carries the real session path, which answered() reads from session_handle.
    options.insert(QStringLiteral("session_handle_token"), portal::newToken());
    request(QStringLiteral("CreateSession"), {}, options);
}

void PortalKeySynthesizer::closeSession() {
    // Resetting the handle cancels an unanswered request, so its answer can no longer reach
    // answered().
    request_.reset();
    if (!session_.isEmpty()) {
        // The Closed subscription is dropped before Close is sent, so closing its own session does
        // not run sessionClosed and give up.
        bus_.disconnect(QString(), session_, portal::sessionInterface, QStringLiteral("Closed"),
                        this, SLOT(sessionClosed(QDBusMessage)));
        portal::callWithoutAnswer(bus_, session_, portal::sessionInterface,
                                  QStringLiteral("Close"));
        session_.clear();
    }
    // refused survives a close, so cleanup never undoes a refusal.
    if (step_ != Step::refused)
        step_ = Step::none;
}

void PortalKeySynthesizer::giveUp(const QString& why) {
    qCWarning(lcWayland, "paste: %s; entries are only copied", qPrintable(why));
    closeSession();
    step_ = Step::refused;
    // Queued keystrokes are dropped because, with step_ refused, they could never be sent.
    pending_.clear();
}

void PortalKeySynthesizer::request(const QString& method, QList<QVariant> arguments,
                                   QVariantMap options) {
    // request_ holds only the newest request, and assigning it cancels the previous one. This is
    // allowed from inside that request's own callback, since the old object is deleted later.
    request_ = PortalRequest::send(
        bus_, remoteDesktopInterface, method, std::move(arguments), std::move(options), this,
        [this](unsigned response, const QVariantMap& results) { answered(response, results); },
        [this, method](const QString& message) {
            // A failed call gives up at once, and the log names the method that failed.
            giveUp(QStringLiteral("the remote desktop portal refused %1: %2").arg(method, message));
        });
}

void PortalKeySynthesizer::answered(unsigned response, const QVariantMap& results) {
    // A lambda, so each use reads session_ as it stands when the next request is built.
    const auto sessionArgument = [this] { return QVariant::fromValue(QDBusObjectPath(session_)); };

    switch (step_) {
    case Step::creating: {
        // The handle is read before the response is checked, so a refusal and a missing path end
        // in the same branch.
        session_ = portal::asPath(results.value(QStringLiteral("session_handle")));
        if (response != 0 || session_.isEmpty()) {
            session_.clear();
            giveUp(QStringLiteral("the remote desktop portal opened no session (response %1)")
                       .arg(response));
            return;
        }
        // Closed is listened for from here on, which catches the desktop ending the session while
        // the user is being asked or later.
        bus_.connect(QString(), session_, portal::sessionInterface, QStringLiteral("Closed"), this,
                     SLOT(sessionClosed(QDBusMessage)));
        step_ = Step::selecting;
        QVariantMap options;
        options.insert(QStringLiteral("types"), keyboardDevice);
        // persist_mode and restore_token go only to portals of version 2 or later; earlier ones
        // get just the device type.
        if (version_ >= firstPersistingVersion) {
            options.insert(QStringLiteral("persist_mode"), persistUntilRevoked);
            if (!tokens_.kept.empty())
                options.insert(QStringLiteral("restore_token"),
                               QString::fromStdString(tokens_.kept));
        }
        request(QStringLiteral("SelectDevices"), {sessionArgument()}, options);
        return;
    }
    case Step::selecting:
        // Any nonzero response, whether cancelled (1) or otherwise ended (2), gives up for the
        // rest of the run.
        if (response != 0) {
            giveUp(QStringLiteral("the remote desktop portal offered no keyboard (response %1)")
                       .arg(response));
            return;
        }
        step_ = Step::starting;
        // No parent window: the panel has closed by the time a paste is made.
        request(QStringLiteral("Start"), {sessionArgument(), QString()}, {});
        return;
    case Step::starting: {
        const QVariant devices = results.value(QStringLiteral("devices"));
        // An answer with no devices entry counts as granted; one that lists devices without the
        // keyboard bit is refused like a nonzero response.
        if (response != 0 || (devices.isValid() && !(devices.toUInt() & keyboardDevice))) {
            // Asked again next run, not with a token the desktop no longer honours.
            if (!tokens_.kept.empty() && tokens_.keep)
                tokens_.keep({});
            tokens_.kept.clear();
            giveUp(QStringLiteral("the desktop did not allow control of the keyboard "
                                  "(response %1)")
                       .arg(response));
            return;
        }
        // Each start hands out a new token; the one given is used up.
        const std::string token =
            results.value(QStringLiteral("restore_token")).toString().toStdString();
        // An empty token, or the same one again, is not stored or handed to keep.
        if (!token.empty() && token != tokens_.kept) {
            tokens_.kept = token;
            if (tokens_.keep)
                tokens_.keep(token);
        }
        step_ = Step::started;
        qCInfo(lcWayland, "paste: through the remote desktop portal's keyboard");
        // All queued keystrokes are dropped together once the first has waited past wait_: with
        // the default 30000 ms, a user who answers after 45 s gets no paste.
        if (!pending_.empty() && std::chrono::steady_clock::now() - pendingSince_ > wait_) {
            pending_.clear();
            qCInfo(lcWayland, "paste: the desktop's answer came too late to paste; the entry is "
                              "on the clipboard");
        }
        sendPending();
        return;
    }
    // Answers arriving outside the three request steps change nothing.
    case Step::none:
    case Step::started:
    case Step::refused:
        return;
    }
}

void PortalKeySynthesizer::sessionClosed(const QDBusMessage& signal) {
    // A Closed signal for a path other than the current session is ignored.
    if (signal.path() != session_)
        return;
    bus_.disconnect(QString(), session_, portal::sessionInterface, QStringLiteral("Closed"), this,
                    SLOT(sessionClosed(QDBusMessage)));
    session_.clear();
    if (step_ != Step::started) {
        // Ended while the user was being asked: taken as a no, not asked again at once.
        giveUp(QStringLiteral("the desktop ended the remote desktop session before it started"));
        return;
    }
    // Ended later (revoked, or the portal restarted): the next paste opens another, with the
    // newest token.
    qCInfo(lcWayland, "paste: the desktop ended the remote desktop session");
    // Back to none, the next post opens a fresh session, and keystrokes posted before then queue
    // until it starts.
    step_ = Step::none;
}

} // namespace hollowmere
