/*
 * Records each activation request and then obeys it; setCurrent emits activated only when a
 * window, not none, becomes current.
 */
#include "app/platform/fake/FakeActiveWindow.hpp"

namespace hollowmere {

void FakeActiveWindow::activate(const AppWindow& window) {
    activations_.push_back(window);
    setCurrent(window);
}

void FakeActiveWindow::setCurrent(std::optional<AppWindow> window) {
    current_ = std::move(window);
    if (current_)
        emit activated(*current_);
}

} // namespace hollowmere
