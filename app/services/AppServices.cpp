/*
 * Gives the GUI thread one place to read and change the clipboard history, paste entries, and ask
 * about the desktop and the global shortcut. Each history command is wrapped by submit() and
 * handed to the HistoryWorker as a labelled piece of work plus a reply that comes back to this
 * object, and the replies emit historyChanged and related signals. A pending history clear holds
 * later commands in deferred_ until its own work has been queued, so they follow it in the order
 * given. Captures and step-paste changes arrive through callbacks set in the constructor and
 * cleared in the destructor.
 */
#include "app/services/AppServices.hpp"

#include "app/base/AppIdentity.hpp"
#include "app/base/AppLog.hpp"
#include "app/base/HistoryWorker.hpp"
#include "app/base/Preferences.hpp"
#include "app/capture/ClipboardMonitor.hpp"
#include "app/capture/ClipboardWriter.hpp"
#include "app/capture/StepPasteController.hpp"
#include "app/hotkeys/HotkeyCenter.hpp"
#include "app/platform/Desktop.hpp"

#include <chrono>

namespace hollowmere {

namespace {

// The figures as read on the history's thread; the cache part may fail on its own.
struct Figures {
    std::int64_t bytes = 0;
    std::int64_t entries = 0;
    // Absent when the cache figures could not be read; readUsage then reuses lastCache_.
    std::optional<CacheUsage> cache;
};

} // namespace

AppServices::AppServices(Preferences& prefs, Desktop& desktop, HistoryWorker& history,
                         ClipboardMonitor& monitor, ClipboardWriter& writer,
                         StepPasteController& stepPaste, HotkeyCenter& hotkeys,
                         const std::optional<AppWindow>& lastExternalApp,
                         std::filesystem::path dataDirectory, QObject* parent)
    : QObject(parent), prefs_(prefs), desktop_(desktop), history_(history), monitor_(monitor),
      writer_(writer), stepPaste_(stepPaste), hotkeys_(hotkeys), lastExternalApp_(lastExternalApp),
      dataDirectory_(std::move(dataDirectory)) {
    // Registered so that these types can be carried by queued signal and slot connections.
    qRegisterMetaType<hollowmere::HistoryUsage>();
    qRegisterMetaType<hollowmere::HistoryStore::InsertResult>();
    // Both callbacks capture this; the destructor sets them back to null so that the monitor and
    // the step-paste controller stop calling into a destroyed object.
    monitor_.onCaptured = [this](const HistoryStore::InsertResult& result) {
        afterCapture(result);
    };
    stepPaste_.onChange = [this] { emit stepPasteChanged(); };
    connect(&hotkeys_.shortcut(), &GlobalShortcut::pressed, this, &AppServices::hotkeyPressed);
    connect(&hotkeys_.shortcut(), &GlobalShortcut::waySettled, this,
            &AppServices::shortcutWaySettled);
}

AppServices::~AppServices() {
    monitor_.onCaptured = nullptr;
    stepPaste_.onChange = nullptr;
}

std::filesystem::path AppServices::dataDirectory() const {
    return dataDirectory_;
}

// --- Windows and pasting ----------------------------------------------------------------------

std::optional<AppWindow> AppServices::pasteTarget() const {
    // The window in front wins unless it belongs to this process; then the last outside
    // application recorded is used, which may itself be absent.
    const auto front = desktop_.activeWindow->current();
    if (front && !AppIdentity::isOwnProcess(front->pid))
        return front;
    return lastExternalApp_;
}

std::vector<AppWindow> AppServices::applicationWindows() const {
    // Windows of this process are removed, so the list names only other applications.
    std::vector<AppWindow> windows = desktop_.activeWindow->windows();
    std::erase_if(windows,
                  [](const AppWindow& window) { return AppIdentity::isOwnProcess(window.pid); });
    return windows;
}

bool AppServices::recognisesApplications() const {
    return desktop_.activeWindow->tellsFront();
}

bool AppServices::takesShortcut() const {
    return desktop_.globalShortcut->takesKeys();
}

bool AppServices::desktopKeepsShortcutTrigger() const {
    return desktop_.globalShortcut->desktopKeepsTrigger();
}

bool AppServices::seesOnlyX11Copies() const {
    return desktop_.seesOnlyX11Copies;
}

// --- Commands ----------------------------------------------------------------------------------

void AppServices::submit(std::function<void()> command) {
    // While a clear waits, or earlier deferred commands have yet to run, a new command joins the
    // back of deferred_, so commands still run in the order submitted; otherwise it runs at once.
    if (clearsWaiting_ > 0 || !deferred_.empty()) {
        deferred_.push_back(std::move(command));
        return;
    }
    command();
}

void AppServices::runDeferred() {
    // A command run from the loop could reach runDeferred again, for instance through
    // clearHistory's callback; the flag leaves the draining to the outer loop.
    if (runningDeferred_)
        return;
    runningDeferred_ = true;
    // The loop stops as soon as a deferred command starts another clear. Example: deferred copy,
    // clear and paste run the copy; the clear raises clearsWaiting_ to 1, and the paste stays
    // queued until that clear's callback calls runDeferred.
    while (clearsWaiting_ == 0 && !deferred_.empty()) {
        auto command = std::move(deferred_.front());
        deferred_.pop_front();
        command();
    }
    runningDeferred_ = false;
}

void AppServices::writeEntry(std::int64_t id, const char* failure, PasteForms forms,
                             std::function<void()> andThen) {
    submit([this, id, failure, forms, andThen = std::move(andThen)] {
        history_.run(
            failure, this,
            [id, forms](HistoryStore& store) -> std::shared_ptr<const ClipPayload> {
                auto payload = store.payload(id);
                if (!payload)
                    return nullptr;
                // Plain-text pasting of a text entry drops its RTF and HTML forms, so that only
                // the plain text is written; entries of other kinds keep every form.
                if (forms == PasteForms::plainText && payload->kind == ClipKind::text) {
                    payload->rtf.reset();
                    payload->html.reset();
                }
                // Copying or pasting touches the entry with the current time before the payload is
                // answered.
                store.touch(id, HistoryStore::nowMillis());
                return std::make_shared<const ClipPayload>(std::move(*payload));
            },
            [this, andThen](std::optional<std::shared_ptr<const ClipPayload>> payload) {
                // An empty outer optional means the work failed; a null pointer means no entry has
                // this id. In either case nothing is written and andThen does not run, so
                // pasteEntry pastes nothing.
                if (!payload || !*payload)
                    return;
                writer_.write(std::move(*payload));
                emit historyChanged();
                andThen();
            });
    });
}

void AppServices::pasteEntry(std::int64_t id, const std::optional<AppWindow>& target,
                             PasteForms forms) {
    writeEntry(id, "paste", forms, [this, target] {
        // The entry is already on the clipboard at this point; pasteUnavailable reports only that
        // the paste into target did not happen.
        if (!writer_.pasteInto(target))
            emit pasteUnavailable();
    });
}

// Always every form; the empty function is still needed, because writeEntry calls andThen without
// checking it.
void AppServices::copyEntry(std::int64_t id) {
    writeEntry(id, "copy", PasteForms::all, [] {});
}

void AppServices::touchEntry(std::int64_t id) {
    submit([this, id] {
        history_.run(
            "touch", this,
            [id](HistoryStore& store) { store.touch(id, HistoryStore::nowMillis()); },
            [this](bool ok) {
                if (ok)
                    emit historyChanged();
            });
    });
}

void AppServices::deleteEntries(const std::vector<std::int64_t>& ids, QObject* context,
                                std::function<void()> answered) {
    // `guarded` tells a null context, which always gets the answer, apart from one that has been
    // destroyed since, which leaves the QPointer null. answered runs in the first case, and in the
    // second only while the context lives.
    QPointer<QObject> guard(context);
    const bool guarded = context != nullptr;
    submit([this, ids, guard, guarded, answered = std::move(answered)] {
        history_.run(
            "delete", this, [ids](HistoryStore& store) { store.remove(ids); },
            [this, guard, guarded, answered](bool ok) {
                if (answered && (!guarded || guard))
                    answered();
                if (ok)
                    emit historyChanged();
            });
    });
}

void AppServices::deleteKeepingUndo(std::int64_t id, QObject* context,
                                    std::function<void(std::optional<DeletedEntry>)> done) {
    QPointer<QObject> guard(context);
    submit([this, id, guard, done = std::move(done)] {
        history_.run(
            "delete", this, [id](HistoryStore& store) { return store.removeKeepingUndo(id); },
            [this, guard, done](std::optional<std::optional<DeletedEntry>> entry) {
                // done runs only while context exists. A failed work gives an empty outer
                // optional, and done then gets nullopt, the same as an empty answer from
                // removeKeepingUndo.
                if (guard)
                    done(entry ? std::move(*entry) : std::nullopt);
                if (entry)
                    emit historyChanged();
            });
    });
}

void AppServices::restoreEntry(DeletedEntry entry, QObject* context,
                               std::function<void(std::optional<ClipItem>)> done) {
    QPointer<QObject> guard(context);
    submit([this, entry = std::move(entry), guard, done = std::move(done)]() mutable {
        history_.run(
            "restore", this,
            [entry = std::move(entry)](HistoryStore& store) { return store.restore(entry); },
            [this, guard, done](std::optional<ClipItem> item) {
                // Taken before item is moved into done, so that the signal does not depend on a
                // moved-from value.
                const bool restored = item.has_value();
                if (guard)
                    done(std::move(item));
                if (restored)
                    emit historyChanged();
            });
    });
}

void AppServices::setPinned(const std::vector<std::int64_t>& ids, bool pinned, QObject* context,
                            std::function<void(bool)> done) {
    QPointer<QObject> guard(context);
    const bool guarded = context != nullptr;
    submit([this, ids, pinned, guard, guarded, done = std::move(done)] {
        history_.run(
            pinned ? "pin" : "unpin", this,
            [ids, pinned](HistoryStore& store) {
                if (pinned)
                    store.pin(ids, HistoryStore::nowMillis());
                else
                    store.unpin(ids);
            },
            [this, guard, guarded, done](bool ok) {
                if (done && (!guarded || guard))
                    done(ok);
                // Emitted even when the work failed, so that views read the pins again as they
                // really are.
                emit historyChanged();
            });
    });
}

void AppServices::readPinned(std::int64_t limit, QObject* context,
                             std::function<void(std::optional<std::vector<ClipItem>>)> done) {
    submit([this, limit, guard = QPointer<QObject>(context), done = std::move(done)] {
        history_.run(
            "read pinned entries", this,
            [limit](HistoryStore& store) {
                // A store without pin support answers an empty list rather than failing.
                return store.supportsPins() ? store.pinnedPage(std::nullopt, limit)
                                            : std::vector<ClipItem>{};
            },
            [guard, done](std::optional<std::vector<ClipItem>> items) {
                if (guard)
                    done(std::move(items));
            });
    });
}

void AppServices::clearHistory(HistoryStore::PinnedEntries pinned) {
    submit([this, pinned] {
        // Counted before the wait, so every command submitted in the meantime is deferred behind
        // the clear.
        ++clearsWaiting_;
        // The clear is handed to the history only once the monitor calls back after its captures
        // in flight.
        monitor_.afterCapturesInFlight([this, pinned] {
            history_.run(
                "clear history", this,
                [&history = history_, pinned](HistoryStore& store) {
                    history.clear(store, pinned);
                },
                [this](bool ok) {
                    // historyCleared follows only a clear that succeeded; historyChanged goes out
                    // in every case.
                    if (ok)
                        emit historyCleared();
                    emit historyChanged();
                });
            // The count drops once the clear's work has been handed to history_.run, not once it
            // has finished, so the deferred commands are queued right behind it.
            --clearsWaiting_;
            runDeferred();
        });
    });
}

void AppServices::applyLimits() {
    submit([this] { trimToLimits(); });
}

namespace {

// The size and age limits, then the cache clearing the user asked for at every start.
void trimStore(HistoryStore& store, const StorageLimits& limits,
               const std::optional<CacheClear>& clear) {
    // One timestamp for both steps, so the age limit and the cache clearing measure from the same
    // moment.
    const std::int64_t now = HistoryStore::nowMillis();
    store.trim(limits, now);
    if (clear)
        store.clearCache(*clear, now);
}

long long millisSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now() - start)
        .count();
}

} // namespace

void AppServices::maintain(QObject* context, std::function<void()> done) {
    QPointer<QObject> guard(context);
    const bool guarded = context != nullptr;
    submit([this, done = std::move(done), guard, guarded] {
        // The limits are read when the command runs, which may be after a deferral, not when
        // maintain() is called.
        const StorageLimits limits = prefs_.storageLimits();
        const std::optional<CacheClear> clear = prefs_.autoClear();
        history_.run(
            "maintenance", this,
            [&history = history_, limits, clear](HistoryStore& store) {
                // Timed, so that a slow start on a large history shows where the time went.
                const auto start = std::chrono::steady_clock::now();
                trimStore(store, limits, clear);
                const long long trimmed = millisSince(start);
                // sweepOrphans answers the number of files it removed; a line is logged only when
                // it removed at least one.
                const std::int64_t removed = history.sweepOrphans(store);
                if (removed >= 1)
                    qCInfo(lcApp, "removed %lld orphaned image files and file copies",
                           static_cast<long long>(removed));
                const long long total = millisSince(start);
                // total minus trimmed is the sweep's time plus its logging; for example, 900 ms in
                // all with 650 ms of trimming reports 250 ms for the sweep.
                qCInfo(lcApp,
                       "start-up maintenance: %lld ms on the history thread (trim and cache "
                       "clearing %lld ms, orphan sweep %lld ms)",
                       total, trimmed, total - trimmed);
            },
            [this, done, guard, guarded](bool) {
                // historyChanged goes out even when the work failed or the context is gone; only
                // done depends on the context.
                emit historyChanged();
                if (guarded && !guard)
                    return;
                done();
            });
    });
}

// Bypasses submit(): applyLimits wraps it, but afterCapture calls it directly.
void AppServices::trimToLimits() {
    const StorageLimits limits = prefs_.storageLimits();
    const std::optional<CacheClear> clear = prefs_.autoClear();
    history_.run(
        "trim", this, [limits, clear](HistoryStore& store) { trimStore(store, limits, clear); },
        [this](bool) { emit historyChanged(); });
}

void AppServices::clearCache(const CacheClear& request) {
    submit([this, request] {
        history_.run(
            "clear cache", this,
            [request](HistoryStore& store) {
                store.clearCache(request, HistoryStore::nowMillis());
            },
            [this](bool) { emit historyChanged(); });
    });
}

void AppServices::refreshUsage() {
    readUsage(this, [this](std::optional<HistoryUsage> usage) {
        if (usage)
            emit usageChanged(*usage);
    });
}

void AppServices::readUsage(QObject* context,
                            std::function<void(std::optional<HistoryUsage>)> done) {
    QPointer<QObject> guard(context);
    const bool guarded = context != nullptr;
    submit([this, done = std::move(done), guard, guarded] {
        history_.run(
            "usage", this,
            [](HistoryStore& store) {
                // Only cacheUsage sits inside the try, so its failure leaves the byte and entry
                // figures in the answer.
                Figures figures{store.totalBytes(), store.count(), std::nullopt};
                try {
                    figures.cache = store.cacheUsage();
                } catch (const std::exception&) {
                    // The cache figures stay as they were; the others never fail.
                }
                return figures;
            },
            [this, done, guard, guarded](std::optional<Figures> figures) {
                // A destroyed context drops the answer before lastCache_ is updated.
                if (guarded && !guard)
                    return;
                if (!figures) {
                    done(std::nullopt);
                    return;
                }
                // Example: a first read stores cache figures C; if the next read's cacheUsage
                // throws, that answer still carries C alongside the fresh byte and entry counts.
                if (figures->cache)
                    lastCache_ = *figures->cache;
                done(HistoryUsage{figures->bytes, figures->entries, lastCache_});
            });
    });
}

void AppServices::loadPayload(std::int64_t id, QObject* context,
                              std::function<void(std::shared_ptr<const ClipPayload>)> done) {
    QPointer<QObject> guard(context);
    const bool guarded = context != nullptr;
    submit([this, id, done = std::move(done), guard, guarded] {
        history_.run(
            "read entry", this,
            [id](HistoryStore& store) -> std::shared_ptr<const ClipPayload> {
                auto payload = store.payload(id);
                // A missing entry answers a null pointer, and a failed read also reaches done as
                // null, so done cannot tell the two apart.
                return payload ? std::make_shared<const ClipPayload>(std::move(*payload)) : nullptr;
            },
            [done, guard, guarded](std::optional<std::shared_ptr<const ClipPayload>> payload) {
                if (guarded && !guard)
                    return;
                done(payload ? std::move(*payload) : nullptr);
            });
    });
}

void AppServices::afterCapture(const HistoryStore::InsertResult& result) {
    emit captured(result);
    // Trimming and cache clearing follow every capture, also one that only touched an entry;
    // historyChanged, which refreshes the windows, comes once they are done.
    trimToLimits();
}

// --- The global shortcut -----------------------------------------------------------------------

std::optional<std::string> AppServices::registerHotkey(const std::optional<Hotkey>& hotkey) {
    // Read first, so that a refused shortcut can be replaced by the one held before.
    const std::optional<Hotkey> previous = hotkeys_.current();
    auto message = hotkeys_.registerHotkey(hotkey);
    // The result of registering the previous shortcut again is ignored; the caller gets the
    // refusal's message, and a success clears hotkeyError_.
    if (message)
        (void)hotkeys_.registerHotkey(previous);
    hotkeyError_ = message;
    return message;
}

void AppServices::registerStartupHotkey() {
    // At start nothing else is tried: a refusal of the stored shortcut is logged and reported
    // through hotkeyFailed.
    hotkeyError_ = hotkeys_.registerHotkey(prefs_.hotkey());
    if (const auto& message = hotkeyError_) {
        qCCritical(lcApp, "hotkey: %s", message->c_str());
        emit hotkeyFailed(QString::fromStdString(*message));
    }
}

} // namespace hollowmere
