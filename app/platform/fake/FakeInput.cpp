/*
 * Fills a Desktop's keyboard and windowing slots with fakes; tests reach them through the Desktop
 * and steer them through their public fields.
 */
#include "app/platform/fake/FakeInput.hpp"

#include "app/platform/fake/FakeGlobalShortcut.hpp"
#include "app/platform/fake/FakeInstalledApps.hpp"
#include "app/platform/fake/FakeKeyObserver.hpp"
#include "app/platform/fake/FakeKeySynthesizer.hpp"
#include "app/platform/fake/FakeKeyboardCapture.hpp"
#include "app/platform/fake/FakeKeyboardLayout.hpp"
#include "app/platform/fake/FakeLauncher.hpp"
#include "app/platform/fake/FakeWindowManager.hpp"

namespace hollowmere {

void addFakeInput(Desktop& desktop) {
    auto observer = std::make_unique<FakeKeyObserver>();
    auto synthesizer = std::make_unique<FakeKeySynthesizer>();
    // Taken before the move: moving the unique_ptr leaves the observer where it is, so this raw
    // pointer stays valid while the Desktop holds that observer.
    synthesizer->observer = observer.get();
    desktop.globalShortcut = std::make_unique<FakeGlobalShortcut>();
    desktop.keySynthesizer = std::move(synthesizer);
    desktop.keyObserver = std::move(observer);
    desktop.keyboardLayout = std::make_unique<FakeKeyboardLayout>();
    desktop.keyboardCapture = std::make_unique<FakeKeyboardCapture>();
}

void addFakeWindowing(Desktop& desktop) {
    desktop.windowManager = std::make_unique<FakeWindowManager>();
    desktop.launcher = std::make_unique<FakeLauncher>();
    // Installed apps go into a shared_ptr slot, unlike the other services, which are owned alone.
    desktop.installedApps = std::make_shared<FakeInstalledApps>();
}

} // namespace hollowmere
