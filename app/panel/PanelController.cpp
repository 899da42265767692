#include "app/panel/PanelController.hpp"

#include "app/base/AppIdentity.hpp"
#include "app/base/AppLog.hpp"
#include "app/base/HighContrast.hpp"
#include "app/base/Preferences.hpp"
#include "app/capture/StepPasteController.hpp"
#include "app/panel/FileReveal.hpp"
#include "app/panel/OpenedImages.hpp"
#include "app/panel/PanelView.hpp"
#include "app/panel/PanelViewModel.hpp"
#include "app/panel/PanelWindow.hpp"
#include "app/panel/RowMenu.hpp"
#include "app/platform/KeySynthesizer.hpp"
#include "app/platform/KeyboardCapture.hpp"
#include "app/platform/Launcher.hpp"
#include "app/platform/WindowManager.hpp"
#include "app/services/AppServices.hpp"
#include "core/analysis/Keywords.hpp"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QWindow>

#include <algorithm>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace hollowmere {

PanelController::PanelController(AppServices& services, StepPasteController& stepPaste,
                                 Preferences& prefs, DesktopServices desktop, EntryIcons& icons,
                                 QObject* parent)
    : QObject(parent), services_(services), stepPaste_(stepPaste), prefs_(prefs), desktop_(desktop),
      model_(std::make_unique<PanelViewModel>(
          services.dataDirectory(),
          PanelViewModel::HistoryActions{
              [&services, this](std::int64_t id, auto answered) {
                  services.deleteKeepingUndo(id, this, std::move(answered));
              },
              [&services, this](DeletedEntry entry, auto answered) {
                  services.restoreEntry(std::move(entry), this, std::move(answered));
              },
              [&services, this](std::int64_t id, bool pinned, auto answered) {
                  services.setPinned({id}, pinned, this, std::move(answered));
              }})),
      window_(std::make_unique<PanelWindow>(*model_, prefs, icons, desktop.workspace)) {
    QLineEdit* field = window_->searchField();
    connect(field, &QLineEdit::textChanged, this, [this](const QString& text) {
        model_->setQuery(text.toStdString());
        model_->refresh();
    });
    connect(window_->view(), &PanelView::activated, this, [this](int index) { pasteRow(index); });
    connect(window_->view(), &PanelView::rowMenuRequested, this,
            [this](const QPoint& where) { showRowMenu(where); });
    // A cleared history cannot be undone piecemeal.
    connect(&services_, &AppServices::historyCleared, model_.get(), &PanelViewModel::dropUndo);
    connect(window_->view(), &PanelView::revealRequested, this,
            [this](const std::filesystem::path& path) {
                hideAnd(Focus::stays);
                reveal({path});
            });
    connect(model_.get(), &PanelViewModel::searchingChanged, this, &PanelController::runQueued);
    connect(window_.get(), &PanelWindow::activated, this, [this] { activeSinceShow_ = true; });
    connect(window_.get(), &PanelWindow::deactivated, this, &PanelController::focusLost);
    connect(&desktop_.activeWindow, &ActiveWindow::activated, this,
            &PanelController::activationSeen);
    connect(&prefs_, &Preferences::panelOpacityChanged, this, &PanelController::applyTint);
    connect(&services_, &AppServices::pasteUnavailable, this, [this] {
        if (explainedPaste_)
            return;
        explainedPaste_ = true;
        // After the panel has gone.
        QTimer::singleShot(0, this, [this] { emit pasteExplanationWanted(); });
    });

    releasePoll_.setInterval(releasePollInterval);
    connect(&releasePoll_, &QTimer::timeout, this, &PanelController::checkStepRelease);
    focusLossCheck_.setSingleShot(true);
    focusLossCheck_.setInterval(focusLossRecheck);
    connect(&focusLossCheck_, &QTimer::timeout, this, [this] {
        if (isVisible() && activeSinceShow_ && !window_->isActiveWindow())
            hideAnd(Focus::stays);
    });
    captureRetry_.setSingleShot(true);
    captureRetry_.setInterval(captureRetryInterval);
    connect(&captureRetry_, &QTimer::timeout, this, &PanelController::tryCapture);
}

PanelController::~PanelController() {
    if (filtered_)
        filtered_->removeEventFilter(this);
    desktop_.keyboardCapture.release();
}

bool PanelController::isVisible() const {
    return window_->isVisible();
}

void PanelController::toggle() {
    if (isVisible())
        hideAnd(Focus::returns);
    else
        show();
}

// --- Showing and hiding ----------------------------------------------------------------------

void PanelController::show() {
    // Opening the panel abandons a step paste waiting for its pastes.
    if (stepPaste_.queue().isArmed())
        stepPaste_.cancel();
    if (!isVisible()) {
        previous_ = services_.pasteTarget();
        // Closing gives the focus back to this window, even one of our own (the settings).
        front_ = desktop_.activeWindow.current();
        if (!front_)
            front_ = previous_;
    }

    queued_.clear();
    {
        const QSignalBlocker quiet(window_->searchField());
        window_->searchField()->clear();
    }
    model_->setStepDigits({});
    model_->reset();

    place();
    applyTint();
    window_->winId();
    QWindow* handle = window_->windowHandle();
    if (handle != filtered_) {
        if (filtered_)
            filtered_->removeEventFilter(this);
        filtered_ = handle;
        // Keys reach the window before any of its widgets: the panel's keys come first.
        filtered_->installEventFilter(this);
    }
    if (!isVisible())
        desktop_.windowManager.keepAboveEverything(*handle);
    activeSinceShow_ = false;
    focusLossCheck_.stop();
    window_->show();
    window_->raise();
    window_->activateWindow();
    window_->searchField()->setFocus(Qt::OtherFocusReason);
    captureWaited_ = std::chrono::milliseconds(0);
    tryCapture();
}

void PanelController::hide() {
    hideAnd(Focus::returns);
}

void PanelController::hideAnd(Focus focus) {
    if (!isVisible())
        return;
    releasePoll_.stop();
    captureRetry_.stop();
    focusLossCheck_.stop();
    queued_.clear();
    desktop_.keyboardCapture.release();
    // Digits half collected are dropped; an armed step paste lives on in the other window.
    if (!stepPaste_.queue().isArmed())
        stepPaste_.cancel();
    model_->setStepDigits({});
    saveSize();
    if (menu_)
        menu_->close();
    window_->hide();
    // A closed panel holds no large image or text: the next opening reads its preview anew.
    model_->dropPreview();
    // Deleted entries are kept only while the panel they were deleted in is open.
    model_->dropUndo();
#ifdef __GLIBC__
    // glibc keeps freed heap pages of a large preview in its arenas; hand them back to the
    // system, off the GUI thread.
    model_->runInBackground([] { malloc_trim(0); });
#endif
    if (focus == Focus::returns && front_) {
        const auto front = desktop_.activeWindow.current();
        if (!front || front->windowId != front_->windowId)
            desktop_.activeWindow.activate(*front_);
    }
}

void PanelController::refreshIfVisible() {
    if (!isVisible() || !model_->stepDigits().empty())
        return;
    // Keys on rows typed from now on wait for the new rows (they may name the new entry).
    qCDebug(lcApp, "panel: the history changed, reading it again");
    model_->reload();
}

void PanelController::setQuery(const QString& text) {
    window_->searchField()->setText(text);
}

void PanelController::tryCapture() {
    if (!isVisible())
        return;
    switch (desktop_.keyboardCapture.capture(*window_->windowHandle())) {
    case KeyboardCapture::Result::captured:
    case KeyboardCapture::Result::failed:
        return;
    case KeyboardCapture::Result::busy:
        // The shortcut's key is still down, or the window is not on screen yet.
        if (captureWaited_ < captureRetryLimit) {
            captureWaited_ += captureRetryInterval;
            captureRetry_.start();
        }
        return;
    }
}

void PanelController::place() {
    // Sized freely first: the stored size may differ from the one the panel was pinned to.
    window_->setResizable(true);
    placeOnScreen();
    if (desktop_.windowManager.floatsOnlyFixedSizeWindows())
        window_->setResizable(false);
}

void PanelController::placeOnScreen() {
    QSettings& settings = prefs_.settings();
    const QSize stored = settings.value(sizeKey).toSize();
    QSize size = stored.isValid() ? stored : window_->size();
    size = size.expandedTo(window_->minimumSize());

    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen) {
        window_->resize(size);
        return;
    }
    const QRect area = screen->availableGeometry();
    const int width = std::min(area.width() - 40, size.width());
    const int height = std::min(area.height() - 40, size.height());
    const int x = area.x() + (area.width() - width) / 2;
    // Qt's y grows downwards: "above the centre" is a subtraction.
    const int y =
        area.y() + (area.height() - height) / 2 - static_cast<int>(area.height() * raisedBy);
    window_->setGeometry(x, std::max(area.y(), y), width, height);
}

void PanelController::saveSize() {
    // Only a resize is written: the settings file is not rewritten at every closing.
    QSettings& settings = prefs_.settings();
    if (settings.value(sizeKey).toSize() != window_->size())
        settings.setValue(sizeKey, window_->size());
}

void PanelController::applyTint() {
    window_->setTint(desktop_.windowManager.isCompositing(), prefs_.panelOpacity(),
                     HighContrast::requested());
}

void PanelController::focusLost() {
    if (!isVisible() || !activeSinceShow_)
        return;
    // A key grab starting or ending (the global shortcut's own, while its key is down) moves
    // the X focus away and back without the window manager ever putting another window in
    // front. Such a loss is only believed once it lasts.
    if (desktop_.activeWindow.tellsFront()) {
        const auto front = desktop_.activeWindow.current();
        if (front && front->windowId == static_cast<std::uint64_t>(window_->winId())) {
            focusLossCheck_.start();
            return;
        }
    }
    hideAnd(Focus::stays);
}

void PanelController::activationSeen(const AppWindow& window) {
    // Another application's window came to the front: the panel is no longer where the user
    // looks. Activations from before the panel had the focus are old news.
    if (isVisible() && activeSinceShow_ && !AppIdentity::isOwnProcess(window.pid))
        hideAnd(Focus::stays);
}

// --- Keys ------------------------------------------------------------------------------------

bool PanelController::eventFilter(QObject* watched, QEvent* event) {
    if (watched != filtered_)
        return false;
    if (event->type() == QEvent::KeyPress)
        return handleKey(static_cast<const QKeyEvent&>(*event));
    // The desktop follows the Menu key with a context-menu event of its own, which would open
    // the search field's menu over the row's.
    if (event->type() == QEvent::ContextMenu &&
        static_cast<const QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard)
        return true;
    if (event->type() == QEvent::KeyRelease &&
        static_cast<const QKeyEvent*>(event)->key() == Qt::Key_Alt)
        checkStepRelease();
    return false;
}

bool PanelController::handleKey(const QKeyEvent& event) {
    QLineEdit* field = window_->searchField();
    const PanelKeys::Field state{field->text().isEmpty(), field->cursorPosition() == 0,
                                 field->cursorPosition() == field->text().size(),
                                 field->hasSelectedText()};
    const KeyPress press{event.key(), event.modifiers(), event.nativeScanCode()};
    const auto command =
        PanelKeys::commandFor(press, state, desktop_.keyboardLayout, prefs_.hotkey());
    // With no deletion to take back, Ctrl+Z undoes typing in the field.
    if (command.kind == PanelKeys::Command::Kind::undoDelete && model_->undoCount() == 0)
        return false;
    if (command.kind == PanelKeys::Command::Kind::none) {
        // Typing goes to the search field, wherever the focus was.
        if (!field->hasFocus()) {
            field->setFocus(Qt::OtherFocusReason);
            field->deselect();
            field->setCursorPosition(static_cast<int>(field->text().size()));
        }
        return false;
    }
    run(command);
    return true;
}

void PanelController::runQueued() {
    while (!queued_.empty() && !model_->searching() && isVisible()) {
        const PanelKeys::Command command = queued_.front();
        queued_.pop_front();
        execute(command);
    }
}

void PanelController::run(const PanelKeys::Command& command) {
    using Kind = PanelKeys::Command::Kind;
    const bool onRows = command.kind == Kind::pasteRow || command.kind == Kind::copy ||
                        command.kind == Kind::open || command.kind == Kind::reveal ||
                        command.kind == Kind::move || command.kind == Kind::paste ||
                        command.kind == Kind::pastePlain || command.kind == Kind::deleteEntry ||
                        command.kind == Kind::togglePin || command.kind == Kind::rowMenu;
    if (onRows && (model_->searching() || !queued_.empty())) {
        queued_.push_back(command);
        return;
    }
    execute(command);
}

void PanelController::execute(const PanelKeys::Command& command) {
    using Kind = PanelKeys::Command::Kind;
    // Row actions run after the key has been handled, as a next turn of the event loop.
    auto later = [this](auto action) { QTimer::singleShot(0, this, action); };
    switch (command.kind) {
    case Kind::none:
    case Kind::swallow:
        return;
    case Kind::pasteRow:
        later([this, row = command.value] { pasteRow(row); });
        return;
    case Kind::stepDigit:
        stepPaste_.digit(static_cast<int>(command.value));
        model_->setStepDigits(stepPaste_.queue().collected());
        if (!releasePoll_.isActive())
            releasePoll_.start();
        return;
    case Kind::cycleMode:
        model_->cycleMode(command.value != 0);
        return;
    case Kind::copy:
        later([this] { copySelected(); });
        return;
    case Kind::open:
        later([this] { openSelected(); });
        return;
    case Kind::reveal:
        later([this] { revealSelected(); });
        return;
    case Kind::hide:
        later([this] { hideAnd(Focus::returns); });
        return;
    case Kind::move:
        model_->moveSelection(command.value);
        return;
    case Kind::paste:
        later([this] { pasteRow(model_->selectedIndex()); });
        return;
    case Kind::pastePlain:
        later([this] { pasteRow(model_->selectedIndex(), AppServices::PasteForms::plainText); });
        return;
    case Kind::deleteEntry:
        model_->deleteSelected();
        return;
    case Kind::undoDelete:
        model_->undoDelete();
        return;
    case Kind::togglePin:
        model_->togglePinSelected();
        return;
    case Kind::rowMenu:
        later([this] { showRowMenu(std::nullopt); });
        return;
    }
}

void PanelController::checkStepRelease() {
    const std::vector<int> digits = stepPaste_.queue().collected();
    if (digits.empty()) {
        releasePoll_.stop();
        return;
    }
    // Digits name rows as shown once the current query's rows are in.
    if ((desktop_.keySynthesizer.heldModifiers() & Hotkey::optionKey) || model_->searching())
        return;
    releasePoll_.stop();
    const bool armed = stepPaste_.modifiersReleased(model_->visibleIds());
    model_->setStepDigits({});
    // The user now pastes with Ctrl+V in the window the panel was opened over.
    if (armed)
        hideAnd(Focus::returns);
}

// --- Row actions -----------------------------------------------------------------------------

void PanelController::pasteRow(std::int64_t index, AppServices::PasteForms forms) {
    if (!isVisible() || index < 0 || index >= static_cast<std::int64_t>(model_->rows().size()))
        return;
    const ClipItem& item = model_->rows()[static_cast<std::size_t>(index)];
    // Only a text has a plain form to paste on its own.
    if (forms == AppServices::PasteForms::plainText && item.kind != ClipKind::text)
        return;
    const std::int64_t id = item.id;
    const auto target = previous_;
    // The paste activates the target itself and waits until it is in front.
    hideAnd(Focus::stays);
    services_.pasteEntry(id, target, forms);
}

void PanelController::showRowMenu(std::optional<QPoint> where) {
    const ClipItem* item = model_->selectedItem();
    if (!isVisible() || !item)
        return;
    if (!where) {
        // From the keyboard: under the selected row.
        QListView* list = window_->view()->list();
        const QRect row =
            list->visualRect(list->model()->index(static_cast<int>(model_->selectedIndex()), 0));
        where = list->viewport()->mapToGlobal(row.isValid() ? row.bottomLeft() : QPoint());
    }
    const RowMenu::Facts facts{item->kind == ClipKind::text, item->pinned,
                               model_->canOpenSelection(), model_->selectionIsFile()};
    // The last menu goes when the next one opens (or with the window).
    delete menu_;
    menu_ = RowMenu::build(facts, window_.get());
    for (QAction* action : menu_->actions()) {
        connect(action, &QAction::triggered, this, [this, kind = RowMenu::kindOf(*action)] {
            // The keys' own commands: the menu does exactly what they do.
            run(PanelKeys::Command{kind, 0});
        });
    }
    connect(menu_, &QMenu::aboutToHide, this, [this] {
        // The menu took the keyboard while it was open.
        if (isVisible()) {
            captureWaited_ = std::chrono::milliseconds(0);
            QTimer::singleShot(0, this, &PanelController::tryCapture);
        }
    });
    menu_->popup(*where);
}

void PanelController::copySelected() {
    const ClipItem* item = model_->selectedItem();
    if (!isVisible() || !item)
        return;
    services_.copyEntry(item->id);
    hideAnd(Focus::returns);
}

void PanelController::openSelected() {
    if (!isVisible() || !model_->selectedItem())
        return;
    QPointer<PanelController> self(this);
    model_->requestPayload(
        model_->selectedIndex(),
        [this, self](const ClipItem& item, std::shared_ptr<const ClipPayload> payload) {
            if (!self || !payload)
                return;
            auto openAll = [this, self](const std::vector<QUrl>& urls) {
                if (!self || urls.empty())
                    return; // nothing to open: the panel stays
                hideAnd(Focus::stays);
                for (const QUrl& url : urls)
                    desktop_.launcher.open(url);
            };
            switch (payload->kind) {
            case ClipKind::text:
                if (const auto link = Keywords::link(payload->text.value_or(std::string())))
                    openAll({QUrl(QString::fromStdString(link->url))});
                return;
            case ClipKind::file: {
                std::vector<QUrl> urls;
                for (const auto& path : payload->usableFileURLs())
                    urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path.string())));
                openAll(urls);
                return;
            }
            case ClipKind::image:
                if (!payload->png)
                    return;
                // Writing the file is the worker's job; opening it is ours again.
                model_->runInBackground([this, self, id = item.id, payload, openAll] {
                    const auto file = OpenedImages::write(id, *payload->png);
                    QMetaObject::invokeMethod(
                        QCoreApplication::instance(),
                        [file, openAll] {
                            if (file)
                                openAll(
                                    {QUrl::fromLocalFile(QString::fromStdString(file->string()))});
                        },
                        Qt::QueuedConnection);
                });
                return;
            }
        });
}

void PanelController::revealSelected() {
    if (!isVisible() || !model_->selectionIsFile())
        return;
    QPointer<PanelController> self(this);
    model_->requestPayload(
        model_->selectedIndex(),
        [this, self](const ClipItem&, std::shared_ptr<const ClipPayload> payload) {
            if (!self || !payload)
                return;
            hideAnd(Focus::stays);
            reveal(payload->fileURLs());
        });
}

void PanelController::reveal(const std::vector<std::filesystem::path>& paths) {
    QPointer<PanelController> self(this);
    // Looking at the file system is no work for the GUI thread.
    model_->runInBackground([this, self, paths] {
        const FileReveal::Plan plan = FileReveal::plan(paths);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, self, plan] {
                if (!self)
                    return;
                if (!plan.select.empty())
                    desktop_.launcher.showInFileManager(plan.select);
                else if (plan.openFolder)
                    desktop_.launcher.open(
                        QUrl::fromLocalFile(QString::fromStdString(plan.openFolder->string())));
            },
            Qt::QueuedConnection);
    });
}

} // namespace hollowmere
