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
class HotkeyCenter;
class PasteboardMonitor;
class PasteboardWriter;
class Preferences;
class Scheduler;
class StepPasteController;

// Starts the application and owns its long-lived objects: the preferences, the history, the
// clipboard monitor. GUI thread.
class AppDelegate : public QObject {
    Q_OBJECT

  public:
    static constexpr std::chrono::milliseconds maintenanceDelay{2000};

    // The two variables the program reads from its environment.
    struct Environment {
        std::optional<std::string> snapshot; // HOLLOWMERE_SNAPSHOT
        std::optional<std::string> data;     // HOLLOWMERE_DATA
        static Environment fromProcess();
    };

    enum class Launch {
        running,  // the history is open and the clipboard watched
        failed,   // the history could not be opened; the error has been shown
        snapshot, // the demo snapshot mode was asked for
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
    HistoryStore* store() { return store_.get(); }
    PasteboardMonitor* monitor() { return monitor_.get(); }
    // Paste-back and the global shortcut.
    PasteboardWriter& writer() { return *writer_; }
    StepPasteController* stepPaste() { return stepPaste_.get(); }
    HotkeyCenter& hotkeys() { return *hotkeys_; }

    // The window most recently brought to the front that is not one of ours.
    const std::optional<AppWindow>& lastExternalApp() const { return lastExternalApp_; }

    // After every capture, also one that only touched an existing entry.
    void afterCapture(const HistoryStore::InsertResult& result);
    // Trims, clears the cache automatically and sweeps orphaned blobs; run once after launch.
    void runLaunchMaintenance();

    // The error shown when the history cannot be opened: the message and its details.
    static QString openFailureTitle();
    QString openFailureDetails(const std::exception& error) const;

  signals:
    // Another start of the program asked this one to show itself.
    void reopenRequested();
    // An entry was recorded or touched, after the trimming and cache clearing that follow.
    void historyChanged();
    // The global shortcut was pressed.
    void hotkeyPressed();

  private:
    void noteActivation(const AppWindow& window);
    void offerAgain(std::int64_t entryId);
    void connectPasteBack();
    void registerHotkey();

    Desktop& desktop_;
    Environment environment_;
    std::unique_ptr<Preferences> prefs_;
    // Made with the delegate: they need only the desktop.
    std::unique_ptr<Scheduler> scheduler_;
    std::unique_ptr<PasteboardWriter> writer_;
    std::unique_ptr<HotkeyCenter> hotkeys_;
    std::unique_ptr<HistoryStore> store_;
    std::unique_ptr<PasteboardMonitor> monitor_;
    std::unique_ptr<StepPasteController> stepPaste_;
    std::optional<AppWindow> lastExternalApp_;
    QTimer maintenance_;
};

} // namespace hollowmere
