#include "app/platform/Desktop.hpp"
#include "app/platform/fake/FakeActiveWindow.hpp"
#include "app/platform/fake/FakeClipboard.hpp"
#include "app/platform/fake/FakeGlobalShortcut.hpp"
#include "app/platform/fake/FakeKeyObserver.hpp"
#include "app/platform/fake/FakeKeySynthesizer.hpp"
#include "app/platform/fake/FakeKeyboardLayout.hpp"
#include "app/platform/fake/FakeSystemShortcuts.hpp"
#include "app/platform/fake/FakeWorkspace.hpp"

namespace hollowmere::DesktopBackend {

const char* qtPlatformName() {
    return nullptr;
}

std::optional<std::string> unavailableReason() {
    return std::nullopt;
}

std::unique_ptr<Desktop> create() {
    auto desktop = std::make_unique<Desktop>();
    desktop->clipboard = std::make_unique<FakeClipboard>();
    desktop->activeWindow = std::make_unique<FakeActiveWindow>();
    desktop->workspace = std::make_unique<FakeWorkspace>();
    auto observer = std::make_unique<FakeKeyObserver>();
    auto synthesizer = std::make_unique<FakeKeySynthesizer>();
    synthesizer->observer = observer.get();
    desktop->globalShortcut = std::make_unique<FakeGlobalShortcut>();
    desktop->keySynthesizer = std::move(synthesizer);
    desktop->keyObserver = std::move(observer);
    desktop->keyboardLayout = std::make_unique<FakeKeyboardLayout>();
    desktop->systemShortcuts = std::make_unique<FakeSystemShortcuts>();
    return desktop;
}

} // namespace hollowmere::DesktopBackend
