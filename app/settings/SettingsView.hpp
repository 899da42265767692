#pragma once

#include <QWidget>

#include <memory>

class QTabWidget;

namespace hollowmere {

class AppModel;
class AppServices;
class HotkeyCenter;
class InstalledApps;
class KeyboardLayout;
class Preferences;
class BlacklistTab;
class EntryIcons;
class GeneralTab;
class StorageTab;

// The settings window: the brand header over three tabs, General, Ignored Apps and Storage.
// Every control writes straight through to its setting; there is nothing to apply. Esc and
// Ctrl+W close it.
class SettingsView : public QWidget {
    Q_OBJECT

  public:
    SettingsView(AppModel& model, AppServices& services, HotkeyCenter& hotkeys, Preferences& prefs,
                 EntryIcons& icons, const KeyboardLayout& layout,
                 std::shared_ptr<const InstalledApps> apps, QWidget* parent = nullptr);

    QTabWidget* tabs() const { return tabs_; }
    GeneralTab* general() const { return general_; }
    BlacklistTab* ignoredApps() const { return ignoredApps_; }
    StorageTab* storage() const { return storage_; }

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void updateTabIcons();

    QTabWidget* tabs_;
    GeneralTab* general_;
    BlacklistTab* ignoredApps_;
    StorageTab* storage_;
};

} // namespace hollowmere
