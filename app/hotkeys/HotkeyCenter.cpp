#include "app/hotkeys/HotkeyCenter.hpp"

namespace hollowmere {

HotkeyCenter::HotkeyCenter(GlobalShortcut& shortcut) : shortcut_(shortcut) {}

HotkeyCenter::~HotkeyCenter() = default;

std::string HotkeyCenter::refusedMessage(int errorCode) {
    return "The X server refused that shortcut (error " + std::to_string(errorCode) + ").";
}

std::optional<std::string> HotkeyCenter::registerHotkey(std::optional<Hotkey> hotkey) {
    unregister();
    current_ = hotkey;
    if (!hotkey) {
        return std::nullopt;
    }
    if (const auto refusal = shortcut_.grab(hotkey->keyCode, hotkey->carbonModifiers)) {
        current_.reset();
        return refusal->alreadyTaken ? std::string(alreadyUsedMessage)
                                     : refusedMessage(refusal->errorCode);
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
