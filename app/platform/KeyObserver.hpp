#pragma once

#include <cstdint>
#include <functional>

namespace hollowmere {

// A key event seen by the KeyObserver.
struct ObservedKey {
    // Press or release.
    bool isDown = true;
    // The key's position, as in Hotkey.
    std::uint32_t keyCode = 0;
    // Modifiers held when the event happened, as Hotkey flags.
    std::uint32_t carbonModifiers = 0;
    // A press the keyboard repeats while the key is held.
    bool isRepeat = false;
    // Made up by this application's own KeySynthesizer.
    bool isOwn = false;

    bool operator==(const ObservedKey&) const = default;
};

// Watches one key system-wide, whatever window has the focus, without taking or changing any
// event. Only that key is reported, so nothing else the user types leaves the observer. GUI
// thread.
class KeyObserver {
  public:
    virtual ~KeyObserver() = default;

    // Every press and release of the watched key, on the GUI thread.
    std::function<void(const ObservedKey&)> onKey;
    // The observer stopped working by itself (its connection or recording failed); on the GUI
    // thread. restart() may bring it back.
    std::function<void()> onDisabled;

    // Starts watching the key at `keyCode` (a position), replacing an earlier watch. False when
    // the desktop offers no way to watch keys.
    virtual bool start(std::uint32_t keyCode) = 0;
    // Stops watching; nothing when not watching.
    virtual void stop() = 0;
    // Started and still working.
    virtual bool isEnabled() const = 0;
    // After a failure: watches the same key again. False when that is not possible.
    virtual bool restart() = 0;

  protected:
    KeyObserver() = default;
};

} // namespace hollowmere
