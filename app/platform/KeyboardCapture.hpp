#pragma once

class QWindow;

namespace hollowmere {

// The whole keyboard for one window while the panel is shown: every key, Alt with a digit
// included, reaches it, and none of the desktop's own shortcuts fire. GUI thread.
class KeyboardCapture {
  public:
    enum class Result {
        captured,
        // Someone holds the keyboard for now (the global shortcut's own grab lasts until its
        // key is released, and the window may not be on screen yet): try again shortly.
        busy,
        // It will not work (no such service, the window is gone).
        failed,
    };

    virtual ~KeyboardCapture() = default;

    // Takes the keyboard for `window`, which must be shown. Taking it again while held is fine.
    virtual Result capture(QWindow& window) = 0;
    // Gives the keyboard back; nothing when it is not held.
    virtual void release() = 0;

  protected:
    KeyboardCapture() = default;
};

} // namespace hollowmere
