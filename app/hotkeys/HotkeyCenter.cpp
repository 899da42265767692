/*
 * Keeps the wanted shortcut in current_ and whether its grab holds in registered_. registerHotkey
 * always releases the old grab first, and a refusal clears current_ so resume() does nothing.
 * unregister() keeps current_ so resume() can grab it again.
 */
#include "app/hotkeys/HotkeyCenter.hpp"

#include <QCoreApplication>

namespace hollowmere {

namespace {

// Gives tr() the HotkeyCenter translation context, so both messages are looked up under that name.
struct Texts {
    Q_DECLARE_TR_FUNCTIONS(HotkeyCenter)
};

} // namespace

HotkeyCenter::HotkeyCenter(GlobalShortcut& shortcut) : shortcut_(shortcut) {}

HotkeyCenter::~HotkeyCenter() = default;

std::string HotkeyCenter::refusedMessage(int errorCode) {
    return Texts::tr("The X server refused that shortcut (error %1).").arg(errorCode).toStdString();
}

std::string HotkeyCenter::alreadyUsedMessage() {
    return Texts::tr("That shortcut is already used by another app.").toStdString();
}

std::optional<std::string> HotkeyCenter::registerHotkey(std::optional<Hotkey> hotkey) {
    unregister();
    current_ = hotkey;
    if (!hotkey) {
        return std::nullopt;
    }
    if (const auto refusal = shortcut_.grab(hotkey->keyCode, hotkey->carbonModifiers)) {
        current_.reset();
        return refusal->alreadyTaken ? alreadyUsedMessage() : refusedMessage(refusal->errorCode);
    }
    registered_ = true;
    return std::nullopt;
}

void HotkeyCenter::unregister() {
    if (registered_) {
        shortcut_.ungrab();
        registered_ = false;
    }
}

void HotkeyCenter::resume() {
    if (!registered_ && current_) {
        registerHotkey(current_);
    }
}

} // namespace hollowmere
