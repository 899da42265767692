#include "app/services/AppModel.hpp"

#include "app/base/AppLog.hpp"
#include "app/base/KeyText.hpp"
#include "app/base/Preferences.hpp"
#include "app/platform/KeySynthesizer.hpp"
#include "app/platform/Launcher.hpp"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <climits>
#include <memory>

namespace hollowmere {

namespace {

// A question whose destructive answer is `action`. Cancel is the default and Esc's answer, so
// that a stray Enter never deletes anything.
QMessageBox* question(const QString& text, const QString& details, const QString& action) {
    auto* box = new QMessageBox(QMessageBox::Warning, QString(), text);
    box->setInformativeText(details);
    box->addButton(action, QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(AppModel::tr("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    return box;
}

} // namespace

AppModel::AppModel(AppServices& services, Preferences& prefs, const KeySynthesizer& keys,
                   Launcher& launcher, Scheduler& scheduler, LaunchAtLogin launchAtLogin,
                   bool installed, QObject* parent)
    : QObject(parent), services_(services), prefs_(prefs), keys_(keys), launcher_(launcher),
      scheduler_(scheduler), autostart_(std::move(launchAtLogin)), installed_(installed),
      canPaste_(keys.isAvailable()) {
    refreshUsage();
    readLaunchAtLogin();
    pastePoll_ = scheduler_.every(pastePollInterval, [this] { pollPasting(); });
    subscribe();
}

AppModel::~AppModel() {
    delete dialog_.data();
}

// --- Figures and states ----------------------------------------------------------------------

void AppModel::refreshUsage() {
    pollPasting();
    readUsage();
}

void AppModel::readUsage(std::function<void()> andThen) {
    services_.readUsage(this,
                        [this, andThen = std::move(andThen)](std::optional<HistoryUsage> usage) {
                            // Figures that cannot be read stay as they were; what follows happens
                            // all the same.
                            if (usage) {
                                usage_ = *usage;
                                emit usageChanged();
                            }
                            if (andThen)
                                andThen();
                        });
}

void AppModel::pollPasting() {
    const bool now = keys_.isAvailable();
    if (now == canPaste_)
        return;
    canPaste_ = now;
    emit canPasteChanged();
}

// --- Limits ------------------------------------------------------------------------------------

void AppModel::subscribe() {
    // Qt signals carry changes only, so the values current now apply nothing. A burst of
    // changes (typing a number, dragging through a menu) is applied once, after it settles.
    const Preferences* prefs = &prefs_;
    const auto limitsChanged = [this] {
        limitsSettle_ = scheduler_.after(settleDelay, [this] { applyLimits(); });
    };
    for (auto signal : {&Preferences::limitSizeChanged, &Preferences::maxMegabytesChanged,
                        &Preferences::limitAgeChanged, &Preferences::maxDaysChanged})
        connect(prefs, signal, this, limitsChanged);
    const auto clearingChanged = [this] {
        clearingSettle_ = scheduler_.after(settleDelay, [this] { applyLimits(); });
    };
    for (auto signal : {&Preferences::autoClearOldChanged, &Preferences::clearAgeChanged,
                        &Preferences::clearOldImagesChanged})
        connect(prefs, signal, this, clearingChanged);
}

void AppModel::applyLimits() {
    // A failed trim or clearing is logged by the history's thread ("trim: ...").
    services_.applyLimits();
    readUsage([this] { emit historyChanged(); });
}

// --- Confirmations -----------------------------------------------------------------------------

bool AppModel::raiseOpenDialog() {
    if (preparingQuestion_)
        return true;
    if (!dialog_)
        return false;
    dialog_->raise();
    dialog_->activateWindow();
    return true;
}

void AppModel::ask(QMessageBox* box, std::function<void(bool)> answered) {
    box->setWindowTitle(QStringLiteral("Hollowmere"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    // Wide enough for the explanation to read as sentences rather than a narrow column.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
        grid->addItem(new QSpacerItem(box->fontMetrics().averageCharWidth() * 56, 0,
                                      QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    QAbstractButton* destructive = nullptr;
    for (QAbstractButton* button : box->buttons()) {
        if (box->buttonRole(button) == QMessageBox::DestructiveRole)
            destructive = button;
    }
    connect(box, &QMessageBox::finished, this,
            [this, box, destructive, answered = std::move(answered)] {
                // Answered: the next question may come, while this one goes away.
                if (dialog_ == box)
                    dialog_ = nullptr;
                answered(destructive && box->clickedButton() == destructive);
            });
    dialog_ = box;
    box->show();
    box->raise();
    box->activateWindow();
}

void AppModel::confirmClearHistory() {
    if (raiseOpenDialog())
        return;
    // The figures are read afresh: captures since the last reading are counted too.
    preparingQuestion_ = true;
    readUsage([this] {
        preparingQuestion_ = false;
        const QString count = QLocale().toString(static_cast<qlonglong>(usage_.entries));
        QMessageBox* box = question(
            tr("Clear clipboard history?"),
            tr("All %1 entries and their images are deleted. This cannot be undone.", nullptr,
               static_cast<int>(std::clamp<std::int64_t>(usage_.entries, 0, INT_MAX)))
                .arg(count),
            tr("Clear History"));
        // Pinned entries are the ones kept on purpose: they stay unless the user says so.
        auto* pinnedToo = new QCheckBox(tr("Also remove pinned entries"));
        pinnedToo->setChecked(false);
        box->setCheckBox(pinnedToo);
        auto removePinned = std::make_shared<bool>(false);
        connect(pinnedToo, &QCheckBox::toggled, this,
                [removePinned](bool checked) { *removePinned = checked; });
        ask(box, [this, removePinned](bool clear) {
                if (!clear)
                    return;
                // The website icons go with the history (AppServices::historyCleared).
                services_.clearHistory(*removePinned ? HistoryStore::PinnedEntries::remove
                                                     : HistoryStore::PinnedEntries::keep);
                readUsage([this] { emit historyChanged(); });
            });
    });
}

void AppModel::confirmClearCache(const CacheClear& request, const QString& description) {
    if (raiseOpenDialog())
        return;
    const QString details =
        request.includeImages
            ? tr("Copied files keep only their path. Images keep a low-resolution "
                 "version that still pastes. Entries stay in your history.")
            : tr("Copied files keep only their path. Entries stay in your history. "
                 "Images are not touched.");
    ask(question(tr("Clear %1?").arg(description), details, tr("Clear")),
        [this, request](bool clear) {
            if (!clear)
                return;
            // A failure is logged by the history's thread ("clear cache: ...").
            services_.clearCache(request);
            readUsage([this] { emit historyChanged(); });
        });
}

namespace {
// The ways the desktop backends paste by, so that the translators see them.
[[maybe_unused]] constexpr const char* pastingMethods[] = {
    QT_TRANSLATE_NOOP("hollowmere::AppModel", "the X server's XTEST extension"),
    QT_TRANSLATE_NOOP("hollowmere::AppModel", "the compositor's virtual keyboard"),
    QT_TRANSLATE_NOOP("hollowmere::AppModel", "the desktop portal's remote desktop keyboard"),
};
} // namespace

QString AppModel::pastingMethod() const {
    return tr(keys_.method().c_str());
}

void AppModel::explainPasteUnavailable() {
    if (raiseOpenDialog())
        return;
    auto* box = new QMessageBox(QMessageBox::Information, QString(),
                                tr("Hollowmere can't paste for you here"));
    box->setInformativeText(
        tr("Hollowmere records your clipboard without any permission.\n\n"
           "To paste directly into other apps (%1, %2, step paste) it needs %3, "
           "which this session does not offer.\n\n"
           "Until then, choosing an entry copies it and you paste with %4 yourself.")
            .arg(keyText("Enter"), keyText("Ctrl+1") + QStringLiteral("\u20139"), pastingMethod(),
                 keyText("Ctrl+V")));
    box->setStandardButtons(QMessageBox::NoButton);
    box->setDefaultButton(box->addButton(tr("OK"), QMessageBox::AcceptRole));
    ask(box, [](bool) {});
}

void AppModel::revealDataFolder() {
    launcher_.showInFileManager({services_.dataDirectory()});
}

// --- Shortcut and launch at login ----------------------------------------------------------

void AppModel::setHotkey(const std::optional<Hotkey>& hotkey) {
    // A refused shortcut is dropped again and the one held before taken back (AppServices).
    if (const auto message = services_.registerHotkey(hotkey)) {
        hotkeyError_ = QString::fromStdString(*message);
    } else {
        hotkeyError_.reset();
        prefs_.setHotkey(hotkey);
    }
    emit hotkeyErrorChanged();
}

void AppModel::readLaunchAtLogin() {
    files_.async([this, autostart = autostart_] {
        const bool enabled = autostart.isEnabled();
        QMetaObject::invokeMethod(
            this,
            [this, enabled] {
                if (enabled == launchAtLogin_)
                    return;
                launchAtLogin_ = enabled;
                emit launchAtLoginChanged();
            },
            Qt::QueuedConnection);
    });
}

void AppModel::setLaunchAtLogin(bool on) {
    files_.async([this, autostart = autostart_, on, installed = installed_]() mutable {
        std::optional<QString> error;
        if (on && !installed)
            error = QStringLiteral("only the installed Hollowmere can start at login");
        else
            error = autostart.setEnabled(on);
        const bool enabled = autostart.isEnabled();
        QMetaObject::invokeMethod(
            this,
            [this, error, enabled] {
                if (error)
                    qCCritical(lcApp, "launch at login: %s", qPrintable(*error));
                launchAtLogin_ = enabled;
                // Also unchanged: a switch flipped by the user shows the real state again.
                emit launchAtLoginChanged();
            },
            Qt::QueuedConnection);
    });
}

} // namespace hollowmere
