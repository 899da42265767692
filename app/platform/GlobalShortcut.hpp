#pragma once

#include <QObject>

#include <cstdint>
#include <optional>

namespace hollowmere {

// One system-wide shortcut, seen whatever window has the focus. GUI thread.
class GlobalShortcut : public QObject {
    Q_OBJECT

  public:
    // Why a shortcut could not be taken.
    struct Refusal {
        // Another client holds the same combination.
        bool alreadyTaken = false;
        // The desktop's error code (an X11 error code for the X11 backend).
        int errorCode = 0;
        bool operator==(const Refusal&) const = default;
    };

    ~GlobalShortcut() override = default;

    // Takes the key at `keyCode` (a key position, as in Hotkey) with exactly these modifiers
    // (Hotkey flags), releasing any shortcut held before. Absent on success.
    virtual std::optional<Refusal> grab(std::uint32_t keyCode, std::uint32_t carbonModifiers) = 0;
    // Releases the shortcut; nothing when none is held.
    virtual void ungrab() = 0;
    // Whether grab() really takes a system-wide key; where not, a key bound in the desktop's own
    // settings to `hollowmere --toggle` opens the panel.
    virtual bool takesKeys() const { return true; }
    // Whether the desktop itself keeps the trigger (and may let the user change it there), so
    // the shortcut chosen here is only the one proposed to it.
    virtual bool desktopKeepsTrigger() const { return false; }

  signals:
    // Every press of the shortcut, on the GUI thread; a key held down counts once.
    void pressed();
    // A backend that has to ask the desktop first found out what takesKeys() and
    // desktopKeepsTrigger() answer; the others know at once and never emit it.
    void waySettled();

  protected:
    GlobalShortcut() = default;
};

} // namespace hollowmere
