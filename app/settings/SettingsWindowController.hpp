#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

namespace hollowmere {

class AppModel;
class AppServices;
class HotkeyCenter;
class EntryIcons;
class InstalledApps;
class KeyboardLayout;
class Preferences;
class SettingsView;

// Owns the settings window: made the first time it is shown and kept for the rest of the run,
// so that showing it again brings back the same window.
class SettingsWindowController : public QObject {
    Q_OBJECT

  public:
    // Everything the window will use; all but `apps` outlive this.
    SettingsWindowController(AppModel& model, AppServices& services, HotkeyCenter& hotkeys,
                             Preferences& prefs, EntryIcons& icons, const KeyboardLayout& layout,
                             std::shared_ptr<const InstalledApps> apps, QObject* parent = nullptr);
    ~SettingsWindowController() override;

    // Makes the window if there is none yet, has the figures read again, and brings the window
    // to the front with the keyboard focus.
    void show();

    // The window; null until first shown.
    SettingsView* window() const { return window_.get(); }

  private:
    AppModel& model_;
    AppServices& services_;
    HotkeyCenter& hotkeys_;
    Preferences& prefs_;
    EntryIcons& icons_;
    const KeyboardLayout& layout_;
    std::shared_ptr<const InstalledApps> apps_;
    std::unique_ptr<SettingsView> window_;
};

} // namespace hollowmere
