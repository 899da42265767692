#include "app/settings/SettingsWindowController.hpp"

#include "app/services/AppModel.hpp"
#include "app/settings/SettingsView.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace hollowmere {

SettingsWindowController::SettingsWindowController(AppModel& model, EntryIcons& icons,
                                                   QObject* parent)
    : QObject(parent), model_(model), icons_(icons) {}

SettingsWindowController::~SettingsWindowController() = default;

void SettingsWindowController::show() {
    if (!window_) {
        window_ = std::make_unique<SettingsView>(model_, icons_);
        // Centred on the screen the user works on: the one under the pointer.
        QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (screen) {
            QRect frame = window_->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            window_->move(frame.topLeft());
        }
    }
    model_.refreshUsage();
    if (window_->isMinimized())
        window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

} // namespace hollowmere
