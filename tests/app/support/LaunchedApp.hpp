#pragma once

#include "app/base/Preferences.hpp"
#include "app/capture/StepPasteController.hpp"
#include "app/hotkeys/HotkeyCenter.hpp"
#include "app/platform/Desktop.hpp"
#include "app/platform/fake/FakeActiveWindow.hpp"
#include "app/platform/fake/FakeClipboard.hpp"
#include "app/platform/fake/FakeGlobalShortcut.hpp"
#include "app/platform/fake/FakeInstalledApps.hpp"
#include "app/platform/fake/FakeKeySynthesizer.hpp"
#include "app/platform/fake/FakeLauncher.hpp"
#include "app/platform/fake/FakeWorkspace.hpp"
#include "app/root/AppDelegate.hpp"
#include "app/services/AppModel.hpp"
#include "app/services/AppServices.hpp"
#include "support/TestSupport.hpp"
#include "tests/app/support/AppLog.hpp"

#include <QString>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace hollowmere::test {

// What a test asks of the application's surroundings beyond the fake desktop and a private
// XDG_DATA_HOME and XDG_CONFIG_HOME.
struct LaunchOptions {
    // English (United States) as the default locale, for texts with numbers and dates in them.
    bool english = false;
    // Collect the errors of the "app" log category (logLines()).
    bool logErrors = false;
};

// The application on the fake desktop, its history and settings in a temporary directory. Use
// it as a member or as a base of a fixture; launching is left to the test.
class LaunchedApp {
  public:
    explicit LaunchedApp(LaunchOptions options = {});
    ~LaunchedApp();
    LaunchedApp(const LaunchedApp&) = delete;
    LaunchedApp& operator=(const LaunchedApp&) = delete;

    // A delegate on this desktop and settings file, not launched yet.
    std::unique_ptr<AppDelegate> make(AppDelegate::Environment environment = {});
    // Makes `app` and launches it; answers how the launch went.
    AppDelegate::Launch start();
    // Makes `app` and launches it; a launch that is not `running` fails the test.
    void launch();

    QString settingsPath() const;
    std::filesystem::path dataDir() const { return dir / "data" / "Hollowmere"; }
    AppServices& services() { return *app->services(); }
    AppModel& model() { return *app->model(); }
    Preferences& prefs() { return app->prefs(); }
    StepPasteController& stepPaste() { return *app->stepPaste(); }
    HotkeyCenter& hotkeys() { return app->hotkeys(); }

    FakeClipboard& clipboard() { return static_cast<FakeClipboard&>(*desktop.clipboard); }
    FakeActiveWindow& windows() { return static_cast<FakeActiveWindow&>(*desktop.activeWindow); }
    FakeWorkspace& workspace() { return static_cast<FakeWorkspace&>(*desktop.workspace); }
    FakeKeySynthesizer& keys() { return static_cast<FakeKeySynthesizer&>(*desktop.keySynthesizer); }
    FakeLauncher& launcher() { return static_cast<FakeLauncher&>(*desktop.launcher); }
    FakeInstalledApps& installedApps() {
        return static_cast<FakeInstalledApps&>(const_cast<InstalledApps&>(*desktop.installedApps));
    }
    FakeGlobalShortcut& shortcut() {
        return static_cast<FakeGlobalShortcut&>(*desktop.globalShortcut);
    }

    // The errors logged since the fixture was made; only with `logErrors`.
    std::vector<std::string> logLines() const;

    // Waits until the history has answered everything asked of it.
    void settle();

    // The user presses the key at `position` with `carbon` modifiers (Hotkey flags), as the X
    // server delivers it: to the global shortcut when it holds that combination, else to the
    // widget with the focus, shortcuts of its window first.
    void press(std::uint32_t position, std::uint32_t carbon, int qtKey);

    TempDir dir;
    Desktop desktop;
    std::unique_ptr<AppDelegate> app;

  private:
    LaunchOptions options_;
    std::optional<AppLog> log_;
};

// Shows `window` and waits until it has the keyboard focus.
bool showActive(QWidget& window);

} // namespace hollowmere::test
