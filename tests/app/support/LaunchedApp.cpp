#include "tests/app/support/LaunchedApp.hpp"

#include "app/icons/Favicons.hpp"

#include "app/base/HistoryWorker.hpp"
#include "app/platform/KeyPositions.hpp"
#include "app/platform/fake/FakeInput.hpp"
#include "core/input/Hotkey.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QMessageBox>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <utility>

// Exported by QtGui: what QTest does before a key press, so that shortcuts see the press first.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k,
                                               Qt::KeyboardModifiers mods, const QString& text,
                                               bool autorep, ushort count);

namespace hollowmere::test {

LaunchedApp::LaunchedApp(LaunchOptions options) : options_(options) {
    // Nothing of the user's own: launch at login, for one, writes under the config home.
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString((dir / "data").string()));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((dir / "config").string()));
    desktop.clipboard = std::make_unique<FakeClipboard>();
    desktop.activeWindow = std::make_unique<FakeActiveWindow>();
    desktop.workspace = std::make_unique<FakeWorkspace>();
    addFakeInput(desktop);
    addFakeWindowing(desktop);
    if (options_.logErrors)
        log_.emplace(AppLog::Kept::errors);
    if (options_.english)
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

LaunchedApp::~LaunchedApp() {
    // A question still open would outlive the application it asks for.
    if (app && app->model() && app->model()->openDialog())
        app->model()->openDialog()->reject();
    app.reset();
    if (options_.english)
        QLocale::setDefault(QLocale::system());
    log_.reset();
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_DATA_HOME");
}

std::unique_ptr<AppDelegate> LaunchedApp::make(AppDelegate::Environment environment) {
    return std::make_unique<AppDelegate>(desktop, std::move(environment), settingsPath());
}

AppDelegate::Launch LaunchedApp::start() {
    app = make();
    const AppDelegate::Launch launched = app->launch();
    // Links copied in tests find no address instead of asking the network's resolver, so no
    // test depends on it and no lookup is still running when the test ends. Tests of the icons
    // put their own resolver in its place.
    if (launched == AppDelegate::Launch::running && app->favicons())
        app->favicons()->setResolver([](const QString&, QObject* context,
                                        std::function<void(FaviconHost::Addresses)> done) {
            QMetaObject::invokeMethod(
                context, [done = std::move(done)] { done({}); }, Qt::QueuedConnection);
        });
    return launched;
}

void LaunchedApp::launch() {
    ASSERT_EQ(start(), AppDelegate::Launch::running);
}

QString LaunchedApp::settingsPath() const {
    return QString::fromStdString((dir / "prefs.conf").string());
}

std::vector<std::string> LaunchedApp::logLines() const {
    if (!log_) {
        ADD_FAILURE() << "the log is collected only with LaunchOptions::logErrors";
        return {};
    }
    return log_->lines();
}

void LaunchedApp::settle() {
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->history()->pending() == 0; }, 10'000));
    QCoreApplication::processEvents();
}

void LaunchedApp::press(std::uint32_t position, std::uint32_t carbon, int qtKey) {
    if (shortcut().grabbed == std::make_pair(position, carbon)) {
        shortcut().press(position, carbon);
        return;
    }
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr) << "nothing has the keyboard";
    static constexpr std::pair<std::uint32_t, Qt::KeyboardModifier> modifierOf[] = {
        {Hotkey::cmdKey, Qt::ControlModifier},
        {Hotkey::shiftKey, Qt::ShiftModifier},
        {Hotkey::optionKey, Qt::AltModifier},
        {Hotkey::controlKey, Qt::MetaModifier},
    };
    Qt::KeyboardModifiers mods;
    for (const auto& [flag, modifier] : modifierOf)
        if (carbon & flag)
            mods |= modifier;
    if (qt_sendShortcutOverrideEvent(focus, 0, qtKey, mods, {}, false, 1))
        return;
    const auto native = KeyPositions::x11KeyCode(position);
    QKeyEvent event(QEvent::KeyPress, qtKey, mods, native.value_or(0), 0, 0);
    QApplication::sendEvent(focus, &event);
}

bool showActive(QWidget& window) {
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

} // namespace hollowmere::test
