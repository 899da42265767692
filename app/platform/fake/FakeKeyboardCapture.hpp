#pragma once

#include "app/platform/KeyboardCapture.hpp"

#include <deque>

namespace hollowmere {

// A keyboard grab as a test scripts it: answers come from `answers` (captured once they run
// out), and the window holding the keyboard is kept.
class FakeKeyboardCapture final : public KeyboardCapture {
  public:
    Result capture(QWindow& window) override;
    void release() override;

    std::deque<Result> answers;
    int attempts = 0;
    QWindow* holder = nullptr;
};

} // namespace hollowmere
