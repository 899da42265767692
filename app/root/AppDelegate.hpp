#pragma once

#include "app/platform/ActiveWindow.hpp"
#include "core/store/HistoryStore.hpp"

#include <QObject>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace hollowmere {

struct Desktop;
class AppModel;
class AppServices;
class AppLookups;
class EntryIcons;
class Favicons;
class HistoryWorker;
class HotkeyCenter;
class ClipboardMonitor;
class PanelController;
class ClipboardWriter;
class Preferences;
class Scheduler;
class SettingsWindowController;
class TrayController;
class StepPasteController;

// Starts the application and owns its long-lived objects: the preferences, the history and its
// thread, the clipboard monitor, paste-back, step paste and the global shortcut. The windows get
// the application layer (services()) and nothing else. GUI thread.
class AppDelegate : public QObject {
    Q_OBJECT

  public:
    static constexpr std::chrono::milliseconds maintenanceDelay{2000};
    // The first start without paste support explains why, once the start has settled.
    static constexpr std::chrono::milliseconds explanationDelay{500};

    // The two variables the program reads from its environment.
    struct Environment {
        std::optional<std::string> snapshot; // HOLLOWMERE_SNAPSHOT
        std::optional<std::string> data;     // HOLLOWMERE_DATA
        static Environment fromProcess();
    };

    enum class Launch {
        running,  // the history is open and the clipboard watched
        failed,   // the history could not be opened; the error has been shown
        snapshot, // the demo snapshot mode ran: its pictures are written, the program ends
    };

    // `settingsPath` is the preferences file (Preferences::defaultPath() in the program).
    AppDelegate(Desktop& desktop, Environment environment, const QString& settingsPath,
                QObject* parent = nullptr);
    ~AppDelegate() override;

    // Where the history lives: HOLLOWMERE_DATA in snapshot mode, else
    // $XDG_DATA_HOME/Hollowmere.
    static std::filesystem::path dataDirectory(const Environment& environment);

    // The launch sequence.
    Launch launch();

    Preferences& prefs() { return *prefs_; }
    // The history's thread, which alone uses the store.
    HistoryWorker* history() { return history_.get(); }
    ClipboardMonitor* monitor() { return monitor_.get(); }
    // What the windows use; made at launch.
    AppServices* services() { return services_.get(); }
    // The model of the settings window and the tray menu; made at launch.
    AppModel* model() { return model_.get(); }
    // The tray item; made at launch, not in the snapshot mode.
    TrayController* tray() { return tray_.get(); }
    // The settings window's owner; made at launch.
    SettingsWindowController* settings() { return settings_.get(); }
    // Website icons of copied links; made at launch, not in the snapshot mode.
    Favicons* favicons() { return favicons_.get(); }
    // Paste-back and the global shortcut.
    ClipboardWriter& writer() { return *writer_; }
    StepPasteController* stepPaste() { return stepPaste_.get(); }
    HotkeyCenter& hotkeys() { return *hotkeys_; }
    // The floating panel; made at launch.
    PanelController* panel() { return panel_.get(); }

    // The window most recently brought to the front that is not one of ours.
    const std::optional<AppWindow>& lastExternalApp() const { return lastExternalApp_; }

    // The most a quit waits for the captures already in flight to reach the history.
    static constexpr std::chrono::milliseconds quitGrace{5000};
    // Ends the program in order, whoever asks (the tray, the session, a signal): writes the
    // settings, lets the captures in flight reach the history (at most quitGrace), then emits
    // readyToQuit(). Asked again while it waits, it stops waiting.
    void quit();

    // Trims, clears the cache automatically and sweeps orphaned blobs, on the history's thread;
    // run once after launch. Emits maintained() when done.
    void runLaunchMaintenance();

    // The error shown when the history cannot be opened: the message and its details.
    static QString openFailureTitle();
    QString openFailureDetails(const std::exception& error) const;

  signals:
    // Another start of the program asked this one to show itself.
    void reopenRequested();
    // The launch maintenance has run.
    void maintained();
    // quit() is done: the event loop may end.
    void readyToQuit();

  protected:
    // Every quit of the application object goes through quit().
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void catchQuits();
    void finishQuit();
    void noteActivation(const AppWindow& window);
    void offerAgain(std::int64_t entryId);
    void connectPasteBack();
    void makeModel(const std::filesystem::path& directory);
    void makePanel();
    void makeTray();

    Desktop& desktop_;
    Environment environment_;
    std::unique_ptr<Preferences> prefs_;
    // Made with the delegate: they need only the desktop.
    std::unique_ptr<Scheduler> scheduler_;
    std::unique_ptr<ClipboardWriter> writer_;
    std::unique_ptr<HotkeyCenter> hotkeys_;
    std::optional<AppWindow> lastExternalApp_;
    // Made at launch. Destroyed in reverse: the services and the users of the history first, so
    // that the history's thread finishes what they queued.
    std::unique_ptr<HistoryWorker> history_;
    std::unique_ptr<ClipboardMonitor> monitor_;
    std::unique_ptr<StepPasteController> stepPaste_;
    std::unique_ptr<AppServices> services_;
    std::unique_ptr<Favicons> favicons_;
    std::unique_ptr<AppLookups> appLookups_;
    std::unique_ptr<EntryIcons> entryIcons_;
    std::unique_ptr<AppModel> model_;
    std::unique_ptr<PanelController> panel_;
    std::unique_ptr<TrayController> tray_;
    std::unique_ptr<SettingsWindowController> settings_;
    QTimer maintenance_;
    bool quitting_ = false;
    bool quitFinished_ = false;
    QTimer quitGraceTimer_;
};

} // namespace hollowmere
