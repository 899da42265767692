#pragma once

class QWindow;

namespace hollowmere {

// What the panel asks of the window manager beyond what Qt's window flags say. GUI thread.
class WindowManager {
  public:
    virtual ~WindowManager() = default;

    // Before each showing of a top-level window: keep it above every other window, full-screen
    // ones too, on every workspace, and out of the taskbar, the pager and the window switcher.
    virtual void keepAboveEverything(QWindow& window) = 0;

    // Whether a compositing manager runs, so that a translucent window shows what lies behind
    // it (without one, the see-through parts would be black).
    virtual bool isCompositing() const = 0;

    // Whether the compositor may tile a window that can be resized: tiling Wayland compositors
    // (sway and the other wlroots ones) float and centre only windows of a fixed size, and no
    // Wayland client can tell whether its compositor tiles. The panel then keeps one size while
    // shown.
    virtual bool floatsOnlyFixedSizeWindows() const { return false; }

  protected:
    WindowManager() = default;
};

} // namespace hollowmere
