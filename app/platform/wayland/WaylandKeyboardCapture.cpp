#include "app/platform/wayland/WaylandKeyboardCapture.hpp"

#include <QWindow>

namespace hollowmere {

KeyboardCapture::Result WaylandKeyboardCapture::capture(QWindow& window) {
    if (!window.handle())
        return Result::failed;
    if (!window.isActive())
        window.requestActivate();
    return Result::captured;
}

} // namespace hollowmere
