#include "app/platform/x11/X11GlobalShortcut.hpp"

#include "app/platform/KeyPositions.hpp"

#include <QMetaObject>
#include <QSocketNotifier>

#include "app/platform/x11/XcbXkb.hpp"

namespace hollowmere {

namespace {

constexpr int badAccess = 10; // X11 error code: the combination is grabbed by another client
constexpr int badValue = 2;

} // namespace

std::unique_ptr<X11GlobalShortcut> X11GlobalShortcut::open() {
    auto connection = xcb::Connection::open();
    if (!connection) {
        return nullptr;
    }
    return std::unique_ptr<X11GlobalShortcut>(new X11GlobalShortcut(std::move(connection)));
}

X11GlobalShortcut::X11GlobalShortcut(std::unique_ptr<xcb::Connection> connection)
    : connection_(std::move(connection)) {
    xcb_connection_t* c = connection_->get();
    // Holding the shortcut down must not toggle the panel on every repeat: ask for repeats
    // as presses without releases between them, which readEvents then drops.
    xcb::Reply<xcb_xkb_use_extension_reply_t> xkb(
        xcb_xkb_use_extension_reply(c, xcb_xkb_use_extension(c, 1, 0), nullptr));
    if (xkb && xkb->supported) {
        const std::uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
        xcb::Reply<xcb_xkb_per_client_flags_reply_t>(xcb_xkb_per_client_flags_reply(
            c, xcb_xkb_per_client_flags(c, XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0), nullptr));
    }
    notifier_ =
        std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [this] { readEvents(); });
}

X11GlobalShortcut::~X11GlobalShortcut() {
    notifier_.reset();
    ungrab();
}

std::optional<GlobalShortcut::Refusal> X11GlobalShortcut::grab(std::uint32_t keyCode,
                                                               std::uint32_t carbonModifiers) {
    ungrab();
    xcb_connection_t* c = connection_->get();
    if (connection_->hasError()) {
        return Refusal{false, badValue};
    }
    const auto key = KeyPositions::x11KeyCode(keyCode);
    if (!key) {
        return Refusal{false, badValue};
    }
    const auto map = xcb::ModifierMap::query(c);
    Grab grab;
    grab.key = *key;
    grab.modifiers = map.maskOf(carbonModifiers);
    // The shortcut must work with Caps Lock, Num Lock or Scroll Lock on: X11 matches grabs on
    // the exact modifier state, so every combination of lock bits gets a grab of its own.
    const std::uint16_t locks[] = {XCB_MOD_MASK_LOCK, map.numLock, map.scrollLock};
    grab.variants = {0};
    for (auto lock : locks) {
        if (lock == 0 || (grab.ignored & lock)) {
            continue;
        }
        grab.ignored |= lock;
        const auto count = grab.variants.size();
        for (std::size_t i = 0; i < count; ++i) {
            grab.variants.push_back(static_cast<std::uint16_t>(grab.variants[i] | lock));
        }
    }

    std::vector<xcb_void_cookie_t> cookies;
    for (auto variant : grab.variants) {
        cookies.push_back(xcb_grab_key_checked(c, 1, connection_->root(), grab.modifiers | variant,
                                               grab.key, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    std::optional<Refusal> refusal;
    for (auto cookie : cookies) {
        xcb::Reply<xcb_generic_error_t> error(xcb_request_check(c, cookie));
        if (error && !refusal) {
            refusal = Refusal{error->error_code == badAccess, error->error_code};
        }
    }
    grab_ = grab;
    keyDown_ = false;
    if (refusal) {
        // Variants that went through would make a half-working shortcut.
        ungrab();
    }
    // Checking the grabs may have read events into the connection's queue, where the socket
    // notifier would not see them.
    QMetaObject::invokeMethod(
        notifier_.get(), [this] { readEvents(); }, Qt::QueuedConnection);
    return refusal;
}

void X11GlobalShortcut::ungrab() {
    if (!grab_) {
        return;
    }
    xcb_connection_t* c = connection_->get();
    for (auto variant : grab_->variants) {
        xcb_ungrab_key(c, grab_->key, connection_->root(), grab_->modifiers | variant);
    }
    xcb_flush(c);
    grab_.reset();
    keyDown_ = false;
}

void X11GlobalShortcut::readEvents() {
    xcb_connection_t* c = connection_->get();
    while (auto* raw = xcb_poll_for_event(c)) {
        xcb::Reply<xcb_generic_event_t> event(raw);
        const auto type = event->response_type & 0x7f;
        if (!grab_ || (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)) {
            continue;
        }
        const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event.get());
        if (key->detail != grab_->key) {
            continue;
        }
        if (type == XCB_KEY_RELEASE) {
            keyDown_ = false;
            continue;
        }
        const auto held = static_cast<std::uint16_t>(key->state & ~grab_->ignored & 0xff);
        if (held != grab_->modifiers || keyDown_) {
            continue;
        }
        keyDown_ = true;
        emit pressed();
    }
    if (connection_->hasError()) {
        // The display is gone; there is nothing more to read.
        notifier_->setEnabled(false);
    }
}

} // namespace hollowmere
