#pragma once

#include "app/platform/WindowManager.hpp"

#include <xcb/xcb.h>

#include <map>
#include <string>

namespace hollowmere {

// The window manager through the EWMH hints (_NET_WM_STATE, _NET_WM_DESKTOP) and the
// compositing manager's selection (_NET_WM_CM_Sn), on Qt's own display connection.
class X11WindowManager final : public WindowManager {
  public:
    void keepAboveEverything(QWindow& window) override;
    bool isCompositing() const override;

  private:
    xcb_atom_t atom(xcb_connection_t* c, const std::string& name) const;

    mutable std::map<std::string, xcb_atom_t> atoms_;
};

} // namespace hollowmere
