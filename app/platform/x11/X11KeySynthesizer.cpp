#include "app/platform/x11/X11KeySynthesizer.hpp"

#include "app/platform/KeyPositions.hpp"
#include "core/input/Hotkey.hpp"

#include <QTimer>

#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon.h>

namespace hollowmere {

std::unique_ptr<X11KeySynthesizer> X11KeySynthesizer::open() {
    auto connection = xcb::Connection::open();
    if (!connection) {
        return nullptr;
    }
    return std::unique_ptr<X11KeySynthesizer>(new X11KeySynthesizer(std::move(connection)));
}

X11KeySynthesizer::X11KeySynthesizer(std::unique_ptr<xcb::Connection> connection)
    : connection_(std::move(connection)), returnTimer_(std::make_unique<QTimer>()) {
    const auto* xtest = xcb_get_extension_data(connection_->get(), &xcb_test_id);
    available_ = xtest && xtest->present;
    returnTimer_->setSingleShot(true);
    returnTimer_->setInterval(lentKeyHoldMs);
    QObject::connect(returnTimer_.get(), &QTimer::timeout, returnTimer_.get(),
                     [this] { returnLentKey(); });
}

X11KeySynthesizer::~X11KeySynthesizer() {
    returnLentKey();
}

std::uint32_t X11KeySynthesizer::clientIdBase() const {
    return xcb_get_setup(connection_->get())->resource_id_base;
}

std::uint32_t X11KeySynthesizer::heldModifiers() {
    xcb_connection_t* c = connection_->get();
    const auto keys = xcb::keysDown(c);
    if (!keys) {
        return 0;
    }
    return xcb::ModifierMap::query(c).carbonOfKeys(*keys);
}

void X11KeySynthesizer::postKeystroke(std::uint32_t keyCode, std::uint32_t carbonModifiers) {
    if (const auto key = KeyPositions::x11KeyCode(keyCode)) {
        sendKeystroke(*key, carbonModifiers);
    }
}

void X11KeySynthesizer::postCharacterKeystroke(char32_t character, std::uint32_t carbonModifiers) {
    if (const auto key = lendKey(character)) {
        sendKeystroke(*key, carbonModifiers);
        returnTimer_->start();
    }
}

void X11KeySynthesizer::sendKeystroke(xcb_keycode_t key, std::uint32_t carbonModifiers) {
    if (!available_ || connection_->hasError()) {
        return;
    }
    xcb_connection_t* c = connection_->get();
    const auto map = xcb::ModifierMap::query(c);
    std::vector<xcb_keycode_t> modifiers;
    if (carbonModifiers & Hotkey::controlKey) {
        modifiers.push_back(map.superKey);
    }
    if (carbonModifiers & Hotkey::optionKey) {
        modifiers.push_back(map.altKey);
    }
    if (carbonModifiers & Hotkey::cmdKey) {
        modifiers.push_back(map.controlKey);
    }
    if (carbonModifiers & Hotkey::shiftKey) {
        modifiers.push_back(map.shiftKey);
    }
    auto fake = [&](std::uint8_t type, xcb_keycode_t code) {
        xcb_test_fake_input(c, type, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    };
    for (auto m : modifiers) {
        fake(XCB_KEY_PRESS, m);
    }
    fake(XCB_KEY_PRESS, key);
    fake(XCB_KEY_RELEASE, key);
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) {
        fake(XCB_KEY_RELEASE, *it);
    }
    xcb_flush(c);
}

std::optional<xcb_keycode_t> X11KeySynthesizer::lendKey(char32_t character) {
    const xkb_keysym_t lower = xkb_utf32_to_keysym(character);
    if (lower == XKB_KEY_NoSymbol) {
        return std::nullopt;
    }
    if (lentKey_ && lentCharacter_ == character) {
        return lentKey_;
    }
    returnLentKey();
    xcb_connection_t* c = connection_->get();
    const xcb_setup_t* setup = xcb_get_setup(c);
    const auto minKey = setup->min_keycode;
    const auto maxKey = setup->max_keycode;
    xcb::Reply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, minKey, static_cast<std::uint8_t>(maxKey - minKey + 1)),
        nullptr));
    if (!mapping || mapping->keysyms_per_keycode == 0) {
        return std::nullopt;
    }
    const auto perKey = mapping->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    // The highest key code without symbols: the low ones are the keys keyboards really have.
    std::optional<xcb_keycode_t> spare;
    for (int key = maxKey; key >= minKey && !spare; --key) {
        const xcb_keysym_t* keySyms = syms + (key - minKey) * perKey;
        bool empty = true;
        for (int i = 0; i < perKey; ++i) {
            empty = empty && keySyms[i] == XKB_KEY_NoSymbol;
        }
        if (empty) {
            spare = static_cast<xcb_keycode_t>(key);
        }
    }
    if (!spare) {
        return std::nullopt;
    }
    const xkb_keysym_t upper = xkb_keysym_to_upper(lower);
    std::vector<xcb_keysym_t> lent(perKey);
    for (std::size_t i = 0; i < lent.size(); ++i) {
        // Lower and upper case in every group, so whichever group is active types it.
        lent[i] = (i % 2 == 0) ? lower : upper;
    }
    xcb::Reply<xcb_generic_error_t> error(xcb_request_check(
        c, xcb_change_keyboard_mapping_checked(c, 1, *spare, perKey, lent.data())));
    if (error) {
        return std::nullopt;
    }
    lentKey_ = spare;
    lentCharacter_ = character;
    lentKeysymsPerKey_ = perKey;
    return lentKey_;
}

void X11KeySynthesizer::returnLentKey() {
    if (!lentKey_) {
        return;
    }
    returnTimer_->stop();
    xcb_connection_t* c = connection_->get();
    const std::vector<xcb_keysym_t> none(lentKeysymsPerKey_, XKB_KEY_NoSymbol);
    xcb_change_keyboard_mapping(c, 1, *lentKey_, lentKeysymsPerKey_, none.data());
    xcb_flush(c);
    lentKey_.reset();
    lentCharacter_ = 0;
}

} // namespace hollowmere
