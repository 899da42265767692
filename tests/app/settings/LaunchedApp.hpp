#pragma once

#include "app/panel/PanelKeys.hpp"
#include "app/platform/Desktop.hpp"
#include "app/platform/KeyPositions.hpp"
#include "app/platform/fake/FakeActiveWindow.hpp"
#include "app/platform/fake/FakeClipboard.hpp"
#include "app/platform/fake/FakeGlobalShortcut.hpp"
#include "app/platform/fake/FakeInput.hpp"
#include "app/platform/fake/FakeWorkspace.hpp"
#include "app/shell/AppDelegate.hpp"
#include "app/shell/AppModel.hpp"
#include "app/shell/AppServices.hpp"
#include "app/shell/HistoryWorker.hpp"
#include "app/shell/Preferences.hpp"
#include "support/TestSupport.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QMessageBox>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

// Exported by QtGui: what QTest does before a key press, so that shortcuts see the press first.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k,
                                               Qt::KeyboardModifiers mods, const QString& text,
                                               bool autorep, ushort count);

namespace hollowmere::test {

// The application launched on the fake desktop, as the settings window and the recorder meet
// it.
class LaunchedApp {
  public:
    LaunchedApp() {
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString((dir / "data").string()));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((dir / "config").string()));
        desktop.clipboard = std::make_unique<FakeClipboard>();
        desktop.activeWindow = std::make_unique<FakeActiveWindow>();
        desktop.workspace = std::make_unique<FakeWorkspace>();
        addFakeInput(desktop);
        addFakeWindowing(desktop);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    ~LaunchedApp() {
        if (app && app->model() && app->model()->openDialog())
            app->model()->openDialog()->reject();
        app.reset();
        QLocale::setDefault(QLocale::system());
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_DATA_HOME");
    }

    void launch() {
        app = std::make_unique<AppDelegate>(desktop, AppDelegate::Environment{}, settingsPath());
        ASSERT_EQ(app->launch(), AppDelegate::Launch::running);
    }

    QString settingsPath() const { return QString::fromStdString((dir / "prefs.conf").string()); }
    AppServices& services() { return *app->services(); }
    AppModel& model() { return *app->model(); }
    Preferences& prefs() { return app->prefs(); }
    FakeGlobalShortcut& shortcut() {
        return static_cast<FakeGlobalShortcut&>(*desktop.globalShortcut);
    }
    FakeActiveWindow& windows() { return static_cast<FakeActiveWindow&>(*desktop.activeWindow); }

    // Waits until the history has answered everything asked of it.
    void settle() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return app->history()->pending() == 0; }, 10'000));
        QCoreApplication::processEvents();
    }

    // The user presses the key at `position` with `carbon` modifiers (Hotkey flags), as the X
    // server delivers it: to the global shortcut when it holds that combination, else to the
    // widget with the focus, shortcuts of its window first.
    void press(std::uint32_t position, std::uint32_t carbon, int qtKey) {
        if (shortcut().grabbed == std::make_pair(position, carbon)) {
            shortcut().press(position, carbon);
            return;
        }
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr) << "nothing has the keyboard";
        Qt::KeyboardModifiers mods;
        if (carbon & Hotkey::cmdKey)
            mods |= Qt::ControlModifier;
        if (carbon & Hotkey::shiftKey)
            mods |= Qt::ShiftModifier;
        if (carbon & Hotkey::optionKey)
            mods |= Qt::AltModifier;
        if (carbon & Hotkey::controlKey)
            mods |= Qt::MetaModifier;
        if (qt_sendShortcutOverrideEvent(focus, 0, qtKey, mods, {}, false, 1))
            return;
        const auto native = KeyPositions::x11KeyCode(position);
        QKeyEvent event(QEvent::KeyPress, qtKey, mods, native.value_or(0), 0, 0);
        QApplication::sendEvent(focus, &event);
    }

    test::TempDir dir;
    Desktop desktop;
    std::unique_ptr<AppDelegate> app;
};

// Shows `window` and waits until it has the keyboard focus.
inline bool showActive(QWidget& window) {
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

} // namespace hollowmere::test
