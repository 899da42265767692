/*
 * Starts the application and ties its parts together. The constructor makes the preferences,
 * scheduler, pasteboard writer and hotkey center, which need only the desktop services. launch
 * opens the history in an owner-only data directory. If that fails, it reports the error on
 * standard error, and in a dialog when there is a screen, and stops. Otherwise it creates the
 * monitor and connects its capture, owner-gone and paste-back callbacks. In snapshot mode it stops
 * there; otherwise it registers the shortcut, starts watching the clipboard and arms a one-shot
 * maintenance timer. Each capture is followed by trimming and any automatic cache clearing.
 */
#include "app/shell/AppDelegate.hpp"

#include "app/capture/ClipMimeData.hpp"
#include "app/capture/PasteboardMonitor.hpp"
#include "app/capture/PasteboardWriter.hpp"
#include "app/capture/StepPasteController.hpp"
#include "app/hotkeys/HotkeyCenter.hpp"
#include "app/platform/Desktop.hpp"
#include "app/platform/QtScheduler.hpp"
#include "app/shell/AppLog.hpp"
#include "app/shell/Preferences.hpp"
#include "core/store/SQLiteError.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>
#include <QStandardPaths>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

namespace hollowmere {

namespace fs = std::filesystem;

namespace {

// An unset variable gives nullopt. A variable set to an empty string still gives an engaged
// optional, so it counts as set wherever presence is tested.
std::optional<std::string> variable(const char* name) {
    if (const char* value = std::getenv(name))
        return std::string(value);
    return std::nullopt;
}

// SQLite errors supply their own description in place of what().
std::string describe(const std::exception& error) {
    if (const auto* sqlite = dynamic_cast<const SQLiteError*>(&error))
        return sqlite->description();
    return error.what();
}

// A dialog needs a screen someone looks at.
bool canShowDialogs() {
    const QString platform = QGuiApplication::platformName();
    return platform != "offscreen" && platform != "minimal";
}

} // namespace

AppDelegate::Environment AppDelegate::Environment::fromProcess() {
    return Environment{variable("HOLLOWMERE_SNAPSHOT"), variable("HOLLOWMERE_DATA")};
}

// prefs_ and scheduler_ are declared before writer_, so they are built first; the writer takes the
// scheduler by reference.
AppDelegate::AppDelegate(Desktop& desktop, Environment environment, const QString& settingsPath,
                         QObject* parent)
    : QObject(parent), desktop_(desktop), environment_(std::move(environment)),
      prefs_(std::make_unique<Preferences>(settingsPath, desktop.keyboardLayout.get())),
      scheduler_(std::make_unique<QtScheduler>()),
      writer_(std::make_unique<PasteboardWriter>(*desktop.clipboard, *desktop.keySynthesizer,
                                                 *desktop.keyboardLayout, *desktop.activeWindow,
                                                 *scheduler_)),
      hotkeys_(std::make_unique<HotkeyCenter>(*desktop.globalShortcut)) {
    hotkeys_->onPressed = [this] { emit hotkeyPressed(); };
    // Single-shot so that runLaunchMaintenance can re-arm it with a shorter delay while a capture
    // is in flight.
    maintenance_.setSingleShot(true);
    connect(&maintenance_, &QTimer::timeout, this, &AppDelegate::runLaunchMaintenance);
}

AppDelegate::~AppDelegate() = default;

// HOLLOWMERE_DATA takes effect only together with HOLLOWMERE_SNAPSHOT. If only the data variable
// is set, the standard writable data location plus "Hollowmere" is still used.
fs::path AppDelegate::dataDirectory(const Environment& environment) {
    if (environment.snapshot && environment.data)
        return fs::path(*environment.data);
    return fs::path(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                        .toStdString()) /
           "Hollowmere";
}

QString AppDelegate::openFailureTitle() {
    return QStringLiteral("Hollowmere can't open its history");
}

// The error text, a blank line, then the directory, so the user sees which folder could not be
// opened.
QString AppDelegate::openFailureDetails(const std::exception& error) const {
    return QString::fromStdString(describe(error)) + "\n\n" +
           QString::fromStdString(dataDirectory(environment_).string());
}

AppDelegate::Launch AppDelegate::launch() {
    // Who was in front before us, kept up to date for the rest of the run.
    if (const auto window = desktop_.activeWindow->current())
        noteActivation(*window);
    // Connected after the one-off read, so lastExternalApp_ holds the window that was in front at
    // start-up and is then kept current.
    connect(desktop_.activeWindow.get(), &ActiveWindow::activated, this,
            &AppDelegate::noteActivation);

    const fs::path directory = dataDirectory(environment_);
    try {
        // The history is private: its folder is made for the owner alone.
        std::error_code error;
        // With the error_code overload, a failed existence check counts as missing and leads to an
        // attempt to create the folder.
        if (!fs::exists(directory, error)) {
            // Parent folders get default permissions; only the last folder is made with mkdir and
            // mode 0700. EEXIST is accepted in case the folder appeared after the check.
            fs::create_directories(directory.parent_path());
            if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST)
                throw fs::filesystem_error("cannot create the data directory", directory,
                                           std::error_code(errno, std::generic_category()));
        }
        store_ = std::make_unique<HistoryStore>(directory);
    } catch (const std::exception& error) {
        const QString details = openFailureDetails(error);
        // Always written to standard error, so the failure is visible on offscreen and minimal
        // platforms, where no dialog is shown.
        std::fprintf(stderr, "hollowmere: %s\n%s\n", qPrintable(openFailureTitle()),
                     qPrintable(details));
        if (canShowDialogs()) {
            QMessageBox box(QMessageBox::Critical, "Hollowmere", openFailureTitle(),
                            QMessageBox::Ok);
            box.setInformativeText(details);
            box.exec();
        }
        return Launch::failed;
    }

    // Created only after the store opened, since the monitor writes captures into it.
    monitor_ = std::make_unique<PasteboardMonitor>(*store_, *prefs_, *desktop_.clipboard,
                                                   *desktop_.activeWindow, *desktop_.workspace);
    monitor_->onCaptured = [this](const HistoryStore::InsertResult& result) {
        afterCapture(result);
    };
    monitor_->onOwnerGone = [this](std::int64_t entryId) { offerAgain(entryId); };
    // Must follow the monitor's creation, since connectPasteBack sets callbacks on monitor_.
    connectPasteBack();

    // Snapshot mode keeps the store and an unstarted monitor: no shortcut, no clipboard watching,
    // no maintenance.
    if (environment_.snapshot)
        return Launch::snapshot;

    registerHotkey();
    monitor_->start();
    // Maintenance waits maintenanceDelay, two seconds, after start-up.
    maintenance_.start(maintenanceDelay);
    return Launch::running;
}

void AppDelegate::noteActivation(const AppWindow& window) {
    // Windows of this process are skipped by pid, so opening the panel does not replace the
    // remembered target.
    if (window.pid != QCoreApplication::applicationPid())
        lastExternalApp_ = window;
}

// Trimming and clearing failures are each swallowed, and historyChanged is emitted even after a
// failure.
void AppDelegate::afterCapture(const HistoryStore::InsertResult&) {
    const std::int64_t now = HistoryStore::nowMillis();
    try {
        store_->trim(prefs_->storageLimits(), now);
    } catch (const std::exception&) {
        // The next capture or launch tries again.
    }
    if (const auto clear = prefs_->autoClear()) {
        try {
            store_->clearCache(*clear, now);
        } catch (const std::exception&) {
        }
    }
    emit historyChanged();
}

void AppDelegate::runLaunchMaintenance() {
    // A capture in flight may have made a kept file copy that no row names yet; the sweep
    // would take it for an orphan.
    if (monitor_ && !monitor_->isIdle()) {
        // Tries again every 250 ms until the monitor is idle.
        maintenance_.start(std::chrono::milliseconds(250));
        return;
    }
    try {
        const std::int64_t now = HistoryStore::nowMillis();
        store_->trim(prefs_->storageLimits(), now);
        if (const auto clear = prefs_->autoClear())
            store_->clearCache(*clear, now);
        // Only blobs absent from referencedBlobPaths are removed, which is why this runs after
        // trim and clearCache have dropped their rows.
        const std::int64_t removed = store_->blobs()->sweepOrphans(store_->referencedBlobPaths());
        if (removed >= 1)
            qCInfo(lcApp, "removed %lld orphaned image files and file copies",
                   static_cast<long long>(removed));
    } catch (const std::exception& error) {
        qCCritical(lcApp, "maintenance: %s", describe(error).c_str());
    }
}

void AppDelegate::offerAgain(std::int64_t entryId) {
    // Linux users expect a copy to outlive the application it came from.
    std::optional<ClipPayload> payload;
    try {
        payload = store_->payload(entryId);
    } catch (const std::exception&) {
    }
    // A read failure is treated like an entry that no longer exists: nothing is offered.
    if (!payload)
        return;
    const std::int64_t count = desktop_.clipboard->write(
        std::make_unique<ClipMimeData>(std::make_shared<const ClipPayload>(std::move(*payload))));
    // Records the clipboard's change count after its own write, so that the monitor does not
    // capture that write again.
    monitor_->setLastChangeCount(count);
}

// Paste-back and the global shortcut -------------------------------------------------------

void AppDelegate::connectPasteBack() {
    // The controller fetches each payload from the store by id when it needs it, rather than
    // holding payloads.
    stepPaste_ = std::make_unique<StepPasteController>(
        [this](std::int64_t id) { return store_->payload(id); }, *writer_, *desktop_.keyObserver,
        *desktop_.keySynthesizer, *desktop_.keyboardLayout, *scheduler_);
    // Our own writes must come back neither as captures nor as foreign changes.
    writer_->onWrite = [this](std::int64_t count) { monitor_->setLastChangeCount(count); };
    // Another application's copy ends a step paste that is under way; one still collecting
    // digits in the panel goes on.
    monitor_->onForeignChange = [this] {
        if (stepPaste_->queue().isArmed())
            stepPaste_->cancel();
    };
}

void AppDelegate::registerHotkey() {
    // A failed registration is only logged; the application keeps running without the shortcut.
    if (const auto error = hotkeys_->registerHotkey(prefs_->hotkey()))
        qCCritical(lcApp, "hotkey: %s", error->c_str());
}

} // namespace hollowmere
