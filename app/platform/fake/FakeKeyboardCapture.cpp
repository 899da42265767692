/*
 * Answers each capture from a scripted queue, captured once it is empty; only a captured answer
 * records the window as holder.
 */
#include "app/platform/fake/FakeKeyboardCapture.hpp"

namespace hollowmere {

KeyboardCapture::Result FakeKeyboardCapture::capture(QWindow& window) {
    ++attempts;
    Result result = Result::captured;
    if (!answers.empty()) {
        result = answers.front();
        answers.pop_front();
    }
    if (result == Result::captured)
        holder = &window;
    return result;
}

void FakeKeyboardCapture::release() {
    holder = nullptr;
}

} // namespace hollowmere
