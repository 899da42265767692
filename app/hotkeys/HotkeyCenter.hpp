#pragma once

#include "app/platform/GlobalShortcut.hpp"
#include "core/input/Hotkey.hpp"

#include <optional>
#include <string>

namespace hollowmere {

// Holds the one global shortcut that opens the panel and turns a refused registration into the
// message the user sees. GUI thread.
class HotkeyCenter {
  public:
    explicit HotkeyCenter(GlobalShortcut& shortcut);
    ~HotkeyCenter();
    HotkeyCenter(const HotkeyCenter&) = delete;
    HotkeyCenter& operator=(const HotkeyCenter&) = delete;

    // The shortcut held: its pressed() signal tells of every press.
    GlobalShortcut& shortcut() const { return shortcut_; }

    // Drops the shortcut held so far and takes `hotkey` (none: only drops it). Absent on success,
    // else the message for the user; a refused shortcut is forgotten, so resume() will not try
    // it again.
    std::optional<std::string> registerHotkey(std::optional<Hotkey> hotkey);
    // Lets the shortcut go for a while (the recorder must be able to type it) but keeps it as
    // the one wanted.
    void unregister();
    // Takes the wanted shortcut again after unregister().
    void resume();

    const std::optional<Hotkey>& current() const { return current_; }
    bool isRegistered() const { return registered_; }

    // What the user reads when the shortcut is taken, and for any other refusal, with the
    // desktop's error code: in the user's language.
    static std::string alreadyUsedMessage();
    static std::string refusedMessage(int errorCode);

  private:
    GlobalShortcut& shortcut_;
    std::optional<Hotkey> current_;
    bool registered_ = false;
};

} // namespace hollowmere
