/*
 * Registers the fake desktop as a named backend whose factory builds a Desktop with a fake
 * clipboard, active window and workspace, then adds fake windowing and input services through the
 * helpers of FakeInput.
 */
#include "app/platform/fake/FakeDesktopBackend.hpp"

#include "app/platform/fake/FakeActiveWindow.hpp"
#include "app/platform/fake/FakeClipboard.hpp"
#include "app/platform/fake/FakeInput.hpp"
#include "app/platform/fake/FakeWorkspace.hpp"

namespace hollowmere {

namespace {

// Returns no reason, so this backend never counts as unavailable.
std::optional<std::string> unavailableReason() {
    return std::nullopt;
}

std::unique_ptr<Desktop> create() {
    auto desktop = std::make_unique<Desktop>();
    desktop->clipboard = std::make_unique<FakeClipboard>();
    desktop->activeWindow = std::make_unique<FakeActiveWindow>();
    desktop->workspace = std::make_unique<FakeWorkspace>();
    addFakeWindowing(*desktop);
    addFakeInput(*desktop);
    return desktop;
}

} // namespace

const DesktopBackend& fakeDesktopBackend() {
    static const DesktopBackend backend{"fake", nullptr, unavailableReason, create};
    return backend;
}

} // namespace hollowmere
