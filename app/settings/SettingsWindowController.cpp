/*
 * Creates the settings view on the first show() and keeps it in a unique_ptr for as long as the
 * controller lives. The view is centred once, at creation, on the screen under the pointer. Every
 * show() has the model read its usage again and brings the window forward with the focus.
 */
#include "app/settings/SettingsWindowController.hpp"

#include "app/services/AppModel.hpp"
#include "app/settings/SettingsView.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace hollowmere {

SettingsWindowController::SettingsWindowController(AppModel& model, AppServices& services,
                                                   HotkeyCenter& hotkeys, Preferences& prefs,
                                                   EntryIcons& icons, const KeyboardLayout& layout,
                                                   std::shared_ptr<const InstalledApps> apps,
                                                   QObject* parent)
    : QObject(parent), model_(model), services_(services), hotkeys_(hotkeys), prefs_(prefs),
      icons_(icons), layout_(layout), apps_(std::move(apps)) {}

SettingsWindowController::~SettingsWindowController() = default;

void SettingsWindowController::show() {
    if (!window_) {
        window_ = std::make_unique<SettingsView>(model_, services_, hotkeys_, prefs_, icons_,
                                                 layout_, apps_);
        // Centred on the screen the user works on: the one under the pointer.
        QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        // screenAt gives null when the pointer is over no screen; if there is no primary screen
        // either, the window keeps its default position.
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (screen) {
            // Centring happens only when the window is made; later calls leave it wherever the
            // user moved it.
            QRect frame = window_->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            window_->move(frame.topLeft());
        }
    }
    // Runs on every call, so the figures are fresh each time the window appears.
    model_.refreshUsage();
    // Clears only the minimized flag and keeps the other state flags; show() alone would leave the
    // window minimized.
    if (window_->isMinimized())
        window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

} // namespace hollowmere
