#pragma once

#include "app/base/SerialQueue.hpp"
#include "app/platform/Scheduler.hpp"
#include "app/services/AppServices.hpp"
#include "app/services/LaunchAtLogin.hpp"
#include "core/input/Hotkey.hpp"
#include "core/store/CacheClear.hpp"
#include "core/store/CacheUsage.hpp"

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QMessageBox>

namespace hollowmere {

class KeySynthesizer;
class Launcher;
class Preferences;

// The model behind the settings window and the tray menu: the history's figures, whether
// pasting into other windows works, the last refused shortcut, launch at login; the history's
// limits applied whenever their settings change; and the confirmations and actions that change
// the history or the system.
//
// GUI thread. Nothing here waits: the history answers through AppServices, the autostart entry
// is read and written on a thread of its own, and the dialogs are modal without a nested event
// loop (their outcome arrives when the user answers).
class AppModel : public QObject {
    Q_OBJECT

  public:
    // Settings changes are applied once they have been quiet this long.
    static constexpr std::chrono::milliseconds settleDelay{600};
    static constexpr std::chrono::milliseconds pastePollInterval{2000};

    // `installed`: whether the running program is the installed one (AppIdentity::isInstalled);
    // launch at login is offered only then, as an autostart entry must not point at a build
    // tree. Reads the figures and the autostart entry at once; both arrive with their signals.
    // `keys` tells whether pasting works; `launcher` shows the data folder.
    AppModel(AppServices& services, Preferences& prefs, const KeySynthesizer& keys,
             Launcher& launcher, Scheduler& scheduler, LaunchAtLogin launchAtLogin, bool installed,
             QObject* parent = nullptr);
    ~AppModel() override;

    // --- Figures and states -----------------------------------------------------------------

    std::int64_t usageBytes() const { return usage_.bytes; }
    std::int64_t entryCount() const { return usage_.entries; }
    const CacheUsage& cache() const { return usage_.cache; }
    // Whether choosing an entry can paste it into the window in front (the X server offers
    // XTEST); without it the entry is only put on the clipboard.
    bool canPaste() const { return canPaste_; }
    // How pasting reaches other apps on this desktop ("the X server's XTEST extension").
    QString pastingMethod() const;
    // The message of the last refused setHotkey(), absent after one that worked.
    const std::optional<QString>& hotkeyError() const { return hotkeyError_; }
    bool launchAtLogin() const { return launchAtLogin_; }
    bool isInstalled() const { return installed_; }

    // Reads the figures again (and whether pasting works); they arrive with usageChanged().
    void refreshUsage();

    // --- Actions ------------------------------------------------------------------------------

    // Asks before deleting every entry; deletes only on "Clear History".
    void confirmClearHistory();
    // Asks before clearing the cache as `request` says; `description` completes the question
    // ("the whole cache", "everything not used for 1 week", "everything larger than 50 MB").
    void confirmClearCache(const CacheClear& request, const QString& description);
    // Takes `hotkey` (none: no shortcut) as the global shortcut and stores it. A refused one
    // leaves the old shortcut registered and stored and sets hotkeyError().
    void setHotkey(const std::optional<Hotkey>& hotkey);
    // Writes or removes the autostart entry; launchAtLogin() then follows the entry as it is.
    // Switching it on is refused for a program that is not installed.
    void setLaunchAtLogin(bool on);
    // Shows the data directory (the history, its blobs and website icons) selected in the file
    // manager.
    void revealDataFolder();
    // Explains why pasting into other windows does not work in this session.
    void explainPasteUnavailable();
    // Trims the history to the settings' limits and applies the automatic cache clearing.
    void applyLimits();

    // The dialog shown now (a confirmation or the explanation), or null.
    QMessageBox* openDialog() const { return dialog_; }

  signals:
    // After every change of the history made here, once it has been made.
    void historyChanged();
    void usageChanged();
    void canPasteChanged();
    // After every setHotkey(): a refused shortcut was not stored, so whoever shows the shortcut
    // shows Preferences::hotkey() again.
    void hotkeyErrorChanged();
    void launchAtLoginChanged();

  private:
    void subscribe();
    void pollPasting();
    void readLaunchAtLogin();
    // Reads the figures after the commands given so far, then `andThen`.
    void readUsage(std::function<void()> andThen = {});
    // Shows `box` modal and calls `answered` with whether its destructive button was chosen.
    void ask(QMessageBox* box, std::function<void(bool)> answered);
    // Raises the dialog already open, if any: one question at a time.
    bool raiseOpenDialog();

    AppServices& services_;
    Preferences& prefs_;
    const KeySynthesizer& keys_;
    Launcher& launcher_;
    Scheduler& scheduler_;
    LaunchAtLogin autostart_;
    const bool installed_;

    HistoryUsage usage_;
    bool canPaste_ = false;
    std::optional<QString> hotkeyError_;
    bool launchAtLogin_ = false;

    std::unique_ptr<Scheduler::Timer> pastePoll_;
    // One pending application of the limits per group of settings.
    std::unique_ptr<Scheduler::Timer> limitsSettle_;
    std::unique_ptr<Scheduler::Timer> clearingSettle_;
    QPointer<QMessageBox> dialog_;
    // The clear-history question waits for fresh figures.
    bool preparingQuestion_ = false;
    // The autostart entry's file work; last, so that it stops first.
    SerialQueue files_{"hm-autostart"};
};

} // namespace hollowmere
