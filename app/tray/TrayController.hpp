#pragma once

#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

#include <cstdint>
#include <memory>
#include <vector>

class QMenu;

namespace hollowmere {

class AppModel;
class AppServices;
class KeyboardLayout;
class KeySynthesizer;
class Preferences;
class StepPasteController;

// The tray item: the clipboard icon, with the number of entries a step paste has left drawn as
// a badge and told in the tooltip, and its menu, rebuilt from the current state each time it
// opens. Shown as a StatusNotifierItem where the desktop has a watcher for them, else in an
// XEmbed tray; without either it logs that once, and the global shortcut and a second start
// still reach everything. GUI thread.
class TrayController : public QObject {
    Q_OBJECT

  public:
    // The most pinned entries the "Pinned" submenu lists.
    static constexpr std::int64_t pinnedItems = 20;

    // `layout` names the shortcut's key in the menu; `keys` tells whether pasting works.
    TrayController(AppServices& services, AppModel& model, Preferences& prefs,
                   StepPasteController& stepPaste, const KeyboardLayout& layout,
                   const KeySynthesizer& keys, QObject* parent = nullptr);
    ~TrayController() override;

    // Fills the menu from the preferences, the step-paste queue and whether pasting works,
    // keeping its actions when nothing changed. Runs each time the menu is about to open.
    void rebuildMenu();
    // The icon's badge and the tooltip from the step-paste queue: "Step paste: 3 left — press
    // Ctrl+V" with a 3 on the icon, else "Hollowmere" and no badge.
    void updateButton();

    QMenu& menu() { return *menu_; }
    QString toolTip() const { return tray_.toolTip(); }
    QIcon icon() const { return tray_.icon(); }
    // The count on the icon now; 0 without a badge.
    int shownCount() const { return count_; }

  signals:
    // The menu's "Open Hollowmere" and "Settings…", once the menu has closed.
    void panelRequested();
    void settingsRequested();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // A pinned entry as its submenu item shows it.
    struct PinnedItem {
        std::int64_t id = 0;
        QString text;
        bool operator==(const PinnedItem&) const = default;
    };

    // Reads the pinned entries again (off the GUI thread); the menu follows when they differ.
    void readPinned();
    void activated(QSystemTrayIcon::ActivationReason reason);
    void drawIcon();
    // What the menu offers as it opens, at debug level.
    void logMenu() const;

    AppServices& services_;
    AppModel& model_;
    Preferences& prefs_;
    StepPasteController& stepPaste_;
    const KeyboardLayout& layout_;
    const KeySynthesizer& keys_;
    // Before the tray icon, which must let go of it first.
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon tray_;
    int count_ = 0;
    std::vector<PinnedItem> pinned_;
    bool dark_ = false;
};

} // namespace hollowmere
