#include "app/root/AppDelegate.hpp"

#include "app/base/AppIdentity.hpp"
#include "app/base/AppLog.hpp"
#include "app/base/HistoryWorker.hpp"
#include "app/base/Preferences.hpp"
#include "app/capture/ClipMimeData.hpp"
#include "app/capture/ClipboardMonitor.hpp"
#include "app/capture/ClipboardWriter.hpp"
#include "app/capture/StepPasteController.hpp"
#include "app/hotkeys/HotkeyCenter.hpp"
#include "app/icons/AppLookups.hpp"
#include "app/icons/Favicons.hpp"
#include "app/icons/WebAndAppIcons.hpp"
#include "app/panel/PanelController.hpp"
#include "app/platform/Desktop.hpp"
#include "app/platform/QtScheduler.hpp"
#include "app/root/DemoSnapshots.hpp"
#include "app/services/AppModel.hpp"
#include "app/services/AppServices.hpp"
#include "app/services/LaunchAtLogin.hpp"
#include "app/settings/SettingsWindowController.hpp"
#include "app/tray/TrayController.hpp"
#include "core/store/SQLiteError.hpp"

#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <QMessageBox>
#if QT_CONFIG(sessionmanager)
#include <QSessionManager>
#endif
#include <QStandardPaths>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

namespace hollowmere {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> variable(const char* name) {
    if (const char* value = std::getenv(name))
        return std::string(value);
    return std::nullopt;
}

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

AppDelegate::AppDelegate(Desktop& desktop, Environment environment, const QString& settingsPath,
                         QObject* parent)
    : QObject(parent), desktop_(desktop), environment_(std::move(environment)),
      prefs_(std::make_unique<Preferences>(settingsPath, desktop.keyboardLayout.get())),
      scheduler_(std::make_unique<QtScheduler>()),
      writer_(std::make_unique<ClipboardWriter>(*desktop.clipboard, *desktop.keySynthesizer,
                                                *desktop.keyboardLayout, *desktop.activeWindow,
                                                *scheduler_)),
      hotkeys_(std::make_unique<HotkeyCenter>(*desktop.globalShortcut)) {
    maintenance_.setSingleShot(true);
    connect(&maintenance_, &QTimer::timeout, this, &AppDelegate::runLaunchMaintenance);
}

AppDelegate::~AppDelegate() = default;

fs::path AppDelegate::dataDirectory(const Environment& environment) {
    if (environment.snapshot && environment.data)
        return fs::path(*environment.data);
    return fs::path(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                        .toStdString()) /
           "Hollowmere";
}

QString AppDelegate::openFailureTitle() {
    return tr("Hollowmere can't open its history");
}

QString AppDelegate::openFailureDetails(const std::exception& error) const {
    return QString::fromStdString(describe(error)) + "\n\n" +
           QString::fromStdString(dataDirectory(environment_).string());
}

AppDelegate::Launch AppDelegate::launch() {
    // Who was in front before us, kept up to date for the rest of the run.
    if (const auto window = desktop_.activeWindow->current())
        noteActivation(*window);
    connect(desktop_.activeWindow.get(), &ActiveWindow::activated, this,
            &AppDelegate::noteActivation);

    const fs::path directory = dataDirectory(environment_);
    std::unique_ptr<HistoryStore> store;
    try {
        // The history is private: its folder is made for the owner alone.
        std::error_code error;
        if (!fs::exists(directory, error)) {
            fs::create_directories(directory.parent_path());
            if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST)
                throw fs::filesystem_error("cannot create the data directory", directory,
                                           std::error_code(errno, std::generic_category()));
        }
        // A missing search index is made later, on the history thread.
        store = std::make_unique<HistoryStore>(directory, HistoryStore::SearchIndexes::later);
    } catch (const std::exception& error) {
        const QString details = openFailureDetails(error);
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

    history_ = std::make_unique<HistoryWorker>(std::move(store));
    monitor_ = std::make_unique<ClipboardMonitor>(*history_, *prefs_, *desktop_.clipboard,
                                                  *desktop_.activeWindow, *desktop_.workspace);
    monitor_->onOwnerGone = [this](std::int64_t entryId) { offerAgain(entryId); };
    connectPasteBack();
    services_ = std::make_unique<AppServices>(*prefs_, desktop_, *history_, *monitor_, *writer_,
                                              *stepPaste_, *hotkeys_, lastExternalApp_, directory);
    connect(this, &AppDelegate::reopenRequested, services_.get(), &AppServices::reopenRequested);
    makeModel(directory);

    makePanel();
    if (environment_.snapshot) {
        // Pictures instead of the run: no tray, no shortcut, no clipboard, no maintenance.
        DemoSnapshots(*panel_, *model_, *services_, *hotkeys_, *prefs_, *history_, desktop_,
                      *entryIcons_)
            .run(*environment_.snapshot, environment_.data.has_value());
        return Launch::snapshot;
    }

    makeTray();
    services_->registerStartupHotkey();
    monitor_->start();
    catchQuits();
    maintenance_.start(maintenanceDelay);
    // Offered by itself once per installation; afterwards from the tray menu and the panel.
    // Looked at after the delay: a desktop portal tells by then whether it offers a keyboard.
    QTimer::singleShot(explanationDelay, model_.get(), [this] {
        if (desktop_.keySynthesizer->isAvailable() || prefs_->didExplainPasting())
            return;
        prefs_->setDidExplainPasting(true);
        model_->explainPasteUnavailable();
    });
    return Launch::running;
}

void AppDelegate::catchQuits() {
    QCoreApplication::instance()->installEventFilter(this);
    quitGraceTimer_.setSingleShot(true);
    connect(&quitGraceTimer_, &QTimer::timeout, this, [this] {
        qCWarning(lcApp, "quit: captures still in flight after %lld ms; quitting without them",
                  static_cast<long long>(quitGrace.count()));
        finishQuit();
    });
#if QT_CONFIG(sessionmanager)
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // The session is about to end: what the user set must be on disk before it does.
        connect(gui, &QGuiApplication::commitDataRequest, this,
                [this](QSessionManager&) { prefs_->flush(); });
        connect(gui, &QGuiApplication::saveStateRequest, this, [this](QSessionManager& manager) {
            prefs_->flush();
            // Starting with the session is the login autostart entry's job, which the user
            // turns on and off in the settings; a restored session must not start a second one.
            manager.setRestartHint(QSessionManager::RestartNever);
        });
    }
#endif
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event) {
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit &&
        !quitFinished_) {
        quit();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void AppDelegate::quit() {
    if (quitFinished_)
        return;
    prefs_->flush();
    if (quitting_ || !monitor_) {
        finishQuit();
        return;
    }
    quitting_ = true;
    // A copy made a moment ago is taken along too.
    monitor_->poll();
    if (!monitor_->isIdle())
        qCInfo(lcApp, "quit: waiting for the captures in flight");
    quitGraceTimer_.start(quitGrace);
    monitor_->afterCapturesInFlight([this] { finishQuit(); });
}

void AppDelegate::finishQuit() {
    if (quitFinished_)
        return;
    quitFinished_ = true;
    quitGraceTimer_.stop();
    prefs_->flush();
    emit readyToQuit();
}

void AppDelegate::makeModel(const fs::path& directory) {
    // Pictures of the program must not depend on the network: no website icons then.
    if (!environment_.snapshot) {
        favicons_ = std::make_unique<Favicons>(directory, *prefs_);
        // A new link's site icon is looked for once, as it is copied (and only while the
        // setting is on: Favicons asks nothing otherwise).
        connect(services_.get(), &AppServices::captured, favicons_.get(),
                [favicons = favicons_.get()](const HistoryStore::InsertResult& result) {
                    if (result.isNew && result.item.kind == ClipKind::text)
                        (void)favicons->icon(result.item.preview);
                });
        connect(services_.get(), &AppServices::historyCleared, favicons_.get(),
                &Favicons::clearAll);
    }
    appLookups_ = std::make_unique<AppLookups>(desktop_.installedApps);
    entryIcons_ = std::make_unique<WebAndAppIcons>(favicons_.get(), *appLookups_);

    model_ = std::make_unique<AppModel>(
        *services_, *prefs_, *desktop_.keySynthesizer, *desktop_.launcher, *scheduler_,
        LaunchAtLogin::forCurrentUser(), AppIdentity::isInstalled());
    // The settings window: from the tray, and when the program is started again (from the
    // application menu, say) while it runs.
    settings_ = std::make_unique<SettingsWindowController>(*model_, *services_, *hotkeys_, *prefs_,
                                                           *entryIcons_, *desktop_.keyboardLayout,
                                                           desktop_.installedApps);
    connect(services_.get(), &AppServices::reopenRequested, settings_.get(),
            &SettingsWindowController::show);
}

void AppDelegate::makePanel() {
    panel_ = std::make_unique<PanelController>(
        *services_, *stepPaste_, *prefs_,
        PanelController::DesktopServices{*desktop_.activeWindow, *desktop_.keyboardCapture,
                                         *desktop_.windowManager, *desktop_.keyboardLayout,
                                         *desktop_.keySynthesizer, *desktop_.launcher,
                                         desktop_.workspace.get()},
        *entryIcons_);
    PanelController* panel = panel_.get();
    connect(services_.get(), &AppServices::hotkeyPressed, panel, &PanelController::toggle);
    // Every change of the history (captures included) reaches an open panel, once.
    connect(services_.get(), &AppServices::historyChanged, panel,
            &PanelController::refreshIfVisible);
    // Once per run, after a paste that could only copy.
    connect(panel, &PanelController::pasteExplanationWanted, model_.get(),
            &AppModel::explainPasteUnavailable);
}

void AppDelegate::makeTray() {
    tray_ = std::make_unique<TrayController>(*services_, *model_, *prefs_, *stepPaste_,
                                             *desktop_.keyboardLayout, *desktop_.keySynthesizer);
    connect(services_.get(), &AppServices::stepPasteChanged, tray_.get(),
            &TrayController::updateButton);
    // "Open Hollowmere" shows the panel, whether it is open or not.
    connect(tray_.get(), &TrayController::panelRequested, panel_.get(), &PanelController::show);
    connect(tray_.get(), &TrayController::settingsRequested, settings_.get(),
            &SettingsWindowController::show);
}

void AppDelegate::noteActivation(const AppWindow& window) {
    if (!AppIdentity::isOwnProcess(window.pid))
        lastExternalApp_ = window;
}

void AppDelegate::runLaunchMaintenance() {
    services_->maintain(this, [this] { emit maintained(); });
}

void AppDelegate::offerAgain(std::int64_t entryId) {
    // Linux users expect a copy to outlive the application it came from. The entry is read on
    // the history's thread; by the time it is back, someone else may have taken the clipboard.
    const std::int64_t count = desktop_.clipboard->changeCount();
    services_->loadPayload(
        entryId, this, [this, count](std::shared_ptr<const ClipPayload> payload) {
            if (!payload || desktop_.clipboard->changeCount() != count)
                return;
            monitor_->setLastChangeCount(
                desktop_.clipboard->write(std::make_unique<ClipMimeData>(std::move(payload))));
        });
}

// Paste-back and the global shortcut -------------------------------------------------------

void AppDelegate::connectPasteBack() {
    stepPaste_ = std::make_unique<StepPasteController>(
        [this](std::int64_t id, StepPasteController::Loaded done) {
            services_->loadPayload(id, this, std::move(done));
        },
        *writer_, *desktop_.clipboard, *desktop_.keyObserver, *desktop_.keySynthesizer,
        *desktop_.keyboardLayout, *scheduler_);
    // Our own writes must come back neither as captures nor as foreign changes.
    writer_->onWrite = [this](std::int64_t count) { monitor_->setLastChangeCount(count); };
    // Another application's copy ends a step paste that is under way; one still collecting
    // digits in the panel goes on.
    monitor_->onForeignChange = [this] {
        if (stepPaste_->queue().isArmed())
            stepPaste_->cancel();
    };
}

} // namespace hollowmere
