#pragma once

#include "app/platform/ActiveWindow.hpp"
#include "core/input/Hotkey.hpp"
#include "core/store/CacheClear.hpp"
#include "core/store/CacheUsage.hpp"
#include "core/store/ClipPayload.hpp"
#include "core/store/DeletedEntry.hpp"
#include "core/store/HistoryStore.hpp"

#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hollowmere {

struct Desktop;
class HistoryWorker;
class HotkeyCenter;
class ClipboardMonitor;
class ClipboardWriter;
class Preferences;
class StepPasteController;

// The history's size figures, as the settings window and the tray show them.
struct HistoryUsage {
    std::int64_t bytes = 0;
    std::int64_t entries = 0;
    CacheUsage cache;

    bool operator==(const HistoryUsage&) const = default;
};

// What the windows (panel, tray item, settings) use of the running application: changes of the
// history, step paste, the global shortcut, and the commands on entries. It stands between the
// application delegate, which owns the long-lived objects, and the windows, which never reach
// past it.
//
// GUI thread. Every command returns at once: the history is read and written on a thread of its
// own, and the outcome comes back as a signal. Commands run in the order they were given;
// clearHistory() first waits for the captures in flight, and the commands given after it wait
// with it.
class AppServices : public QObject {
    Q_OBJECT

  public:
    // Made by the application delegate at launch, with the objects it owns; they outlive this.
    // Installs the callbacks of the monitor, the step-paste controller and the shortcut that
    // feed the signals below.
    AppServices(Preferences& prefs, Desktop& desktop, HistoryWorker& history,
                ClipboardMonitor& monitor, ClipboardWriter& writer, StepPasteController& stepPaste,
                HotkeyCenter& hotkeys, const std::optional<AppWindow>& lastExternalApp,
                std::filesystem::path dataDirectory, QObject* parent = nullptr);
    ~AppServices() override;

    // The history's folder. The panel opens its own read-only connections on it for searching
    // and previews.
    std::filesystem::path dataDirectory() const;

    // --- Windows and pasting ----------------------------------------------------------------

    // The window in front now, else the last window of another application that was; the
    // window a paste goes to when the panel was opened over it.
    std::optional<AppWindow> pasteTarget() const;
    // The windows of other applications on the desktop, in the window manager's order: what the
    // user can pick from to ignore an application.
    std::vector<AppWindow> applicationWindows() const;
    // Whether the desktop tells which application is in front, so that ignored applications
    // can be recognised.
    bool recognisesApplications() const;
    // Whether the shortcut set in the settings is taken system-wide, rather than a key bound
    // in the desktop's settings.
    bool takesShortcut() const;
    // Whether the desktop keeps the shortcut's trigger (a portal): the one set here is only
    // proposed, and the desktop's keyboard settings may change it.
    bool desktopKeepsShortcutTrigger() const;
    // Whether only X11 programs' copies are seen (a Wayland session without data-control).
    bool seesOnlyX11Copies() const;

    // --- Commands on entries ----------------------------------------------------------------

    // The forms a paste offers: all the entry has, or of a text only its plain text (no rich
    // text or HTML, so that the source's formatting does not follow it into the target).
    enum class PasteForms { all, plainText };

    // Puts the entry on the clipboard, moves it to the top, and pastes it into `target` (the
    // window that was in front when the panel opened). Emits pasteUnavailable() when the entry
    // could only be put on the clipboard. An entry that is gone by then does nothing.
    void pasteEntry(std::int64_t id, const std::optional<AppWindow>& target,
                    PasteForms forms = PasteForms::all);
    // Puts the entry on the clipboard and moves it to the top.
    void copyEntry(std::int64_t id);
    // Moves the entry to the top and counts the use.
    void touchEntry(std::int64_t id);
    // Deletes the entries; `answered`, when given, runs on the GUI thread once the history has
    // answered (deleted or failed). Skipped when `context` is destroyed first.
    void deleteEntries(const std::vector<std::int64_t>& ids, QObject* context = nullptr,
                       std::function<void()> answered = {});
    // Deletes one entry, keeping all of it in memory so that the deletion can be undone: `done`
    // gets it on the GUI thread, or absent when there was no such entry or the deletion failed
    // (nothing was deleted then). Skipped when `context` is destroyed first.
    void deleteKeepingUndo(std::int64_t id, QObject* context,
                           std::function<void(std::optional<DeletedEntry>)> done);
    // Puts a deleted entry back; `done` gets the entry as restored (the one that holds the same
    // content, when it was copied again since), or absent when restoring failed.
    void restoreEntry(DeletedEntry entry, QObject* context,
                      std::function<void(std::optional<ClipItem>)> done);
    // Pins or unpins the entries; `done`, when given, gets whether the history took it.
    void setPinned(const std::vector<std::int64_t>& ids, bool pinned, QObject* context = nullptr,
                   std::function<void(bool)> done = {});
    // Deletes every entry (pinned ones only when asked), after the captures in flight are
    // stored.
    void clearHistory(HistoryStore::PinnedEntries pinned = HistoryStore::PinnedEntries::keep);
    // Trims to the preferences' limits and applies their automatic cache clearing.
    void applyLimits();
    // The same, then removes blob files no entry names (copies of captures still on their way
    // excepted); `done` runs on the GUI thread afterwards. Skipped when `context` is destroyed
    // first.
    void maintain(QObject* context, std::function<void()> done);
    // Drops kept file copies and, if asked, full-size images, keeping every entry.
    void clearCache(const CacheClear& request);
    // Reads the size figures; they arrive with usageChanged().
    void refreshUsage();
    // Reads the size figures for one caller: `done` gets them on the GUI thread, or absent when
    // they cannot be read. It runs after every command given before, so the figures include
    // their changes. Skipped when `context` is destroyed first.
    void readUsage(QObject* context, std::function<void(std::optional<HistoryUsage>)> done);
    // Reads the pinned entries, newest first, at most `limit` of them: `done` gets them on the
    // GUI thread, or absent when they cannot be read. Skipped when `context` is destroyed first.
    void readPinned(std::int64_t limit, QObject* context,
                    std::function<void(std::optional<std::vector<ClipItem>>)> done);
    // Loads an entry's full content off the GUI thread (an image may be hundreds of megabytes)
    // and calls `done` on the GUI thread with it, or with null when the entry is gone or cannot
    // be read. Skipped when `context` is destroyed first.
    void loadPayload(std::int64_t id, QObject* context,
                     std::function<void(std::shared_ptr<const ClipPayload>)> done);

    // --- The global shortcut ----------------------------------------------------------------

    // Takes `hotkey` as the global shortcut (none: drops it). Absent on success, else the
    // message for the user; the shortcut held before is then kept. The preferences are not
    // changed here.
    std::optional<std::string> registerHotkey(const std::optional<Hotkey>& hotkey);
    // At start-up: takes the preferences' shortcut; a refusal is logged and reported with
    // hotkeyFailed(). Called by the application delegate.
    void registerStartupHotkey();
    // The message of the last refused registration (at start-up or through registerHotkey()),
    // absent when the last one worked: for windows made after the refusal was signalled.
    const std::optional<std::string>& hotkeyError() const { return hotkeyError_; }

  signals:
    // A capture was stored (new entry or touched one).
    void captured(const hollowmere::HistoryStore::InsertResult& result);
    // The history changed: a capture (after its trimming), a paste or copy, a deletion, a
    // clearing, a trim.
    void historyChanged();
    // Every entry was deleted (the website icons may go too). Followed by historyChanged().
    void historyCleared();
    void usageChanged(const hollowmere::HistoryUsage& usage);
    // A paste was asked for but the entry could only be put on the clipboard.
    void pasteUnavailable();
    // The step-paste queue changed (digits collected, armed, advanced, ended).
    void stepPasteChanged();
    void hotkeyPressed();
    // The desktop told what takesShortcut() and desktopKeepsShortcutTrigger() answer.
    void shortcutWaySettled();
    // The shortcut could not be registered at start-up.
    void hotkeyFailed(const QString& message);
    // Another start of the program asked this one to show itself.
    void reopenRequested();

  private:
    // Runs `command` now, or after the clearing the commands wait for.
    void submit(std::function<void()> command);
    void runDeferred();
    // After every capture, also one that only touched an existing entry.
    void afterCapture(const HistoryStore::InsertResult& result);
    // Trims the history to its limits and clears the cache as the settings ask; historyChanged
    // follows.
    void trimToLimits();
    // Reads the entry, touches it and puts it on the clipboard; then `andThen`.
    void writeEntry(std::int64_t id, const char* failure, PasteForms forms,
                    std::function<void()> andThen);

    Preferences& prefs_;
    Desktop& desktop_;
    HistoryWorker& history_;
    ClipboardMonitor& monitor_;
    ClipboardWriter& writer_;
    StepPasteController& stepPaste_;
    HotkeyCenter& hotkeys_;
    const std::optional<AppWindow>& lastExternalApp_;
    const std::filesystem::path dataDirectory_;

    // Commands given while a clearing waits for the captures in flight.
    std::deque<std::function<void()>> deferred_;
    int clearsWaiting_ = 0;
    bool runningDeferred_ = false;
    // The last cache figures read: a failing read leaves them as they were.
    CacheUsage lastCache_;
    std::optional<std::string> hotkeyError_;
};

} // namespace hollowmere

Q_DECLARE_METATYPE(hollowmere::HistoryUsage)
Q_DECLARE_METATYPE(hollowmere::HistoryStore::InsertResult)
