#pragma once

#include "app/platform/KeyboardCapture.hpp"

namespace hollowmere {

// An active keyboard grab, made on Qt's own display connection: a grab belongs to the client
// that makes it, and only the connection Qt reads delivers the keys to the panel.
class X11KeyboardCapture final : public KeyboardCapture {
  public:
    Result capture(QWindow& window) override;
    void release() override;

  private:
    bool held_ = false;
};

} // namespace hollowmere
