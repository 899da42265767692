// Renders every tab of the settings window, its add menu and its dialog of applications.
#include "app/base/Preferences.hpp"
#include "app/platform/Desktop.hpp"
#include "app/platform/fake/FakeActiveWindow.hpp"
#include "app/platform/fake/FakeClipboard.hpp"
#include "app/platform/fake/FakeGlobalShortcut.hpp"
#include "app/platform/fake/FakeInput.hpp"
#include "app/platform/fake/FakeWorkspace.hpp"
#include "app/platform/xdg/XdgInstalledApps.hpp"
#include "app/root/AppDelegate.hpp"
#include "app/services/AppModel.hpp"
#include "app/settings/BlacklistTab.hpp"
#include "app/settings/ChooseAppsDialog.hpp"
#include "app/settings/GeneralTab.hpp"
#include "app/settings/HotkeyRecorder.hpp"
#include "app/settings/RecorderField.hpp"
#include "app/settings/SettingsView.hpp"
#include "app/settings/SettingsWindowController.hpp"
#include "core/store/HistoryStore.hpp"
#include "tools/DarkPalette.hpp"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <fstream>
#include <functional>

using namespace hollowmere;

namespace {

// Pumps events for the whole time with no exit condition, giving layout and painting a chance to
// finish.
void settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

// Parent directories are created first; write errors are ignored.
void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: settings-screenshots <directory> [--dark]\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    // --dark is only recognized as the second argument.
    const bool dark = argc > 2 && QString(argv[2]) == "--dark";
    if (dark)
        QApplication::setPalette(tools::darkPalette());
    QDir().mkpath(out);
    const QString suffix = dark ? "-dark" : "-light";

    QTemporaryDir temp;
    const std::filesystem::path root = temp.path().toStdString();
    // Both XDG variables point into the temporary directory before anything reads them, so lookups
    // that follow them see only the files written here.
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString((root / "data").string()));
    qputenv("XDG_DATA_DIRS", QByteArray::fromStdString((root / "system").string()));
    for (const char* name : {"Text Editor", "Password Safe", "Terminal", "Web Browser"}) {
        // The id is the name with its spaces removed, e.g. "Password Safe" gives
        // org.example.PasswordSafe, matching the blacklist entry and the fake windows.
        std::string id = std::string("org.example.") + name;
        std::erase(id, ' ');
        writeFile(root / "system" / "applications" / (id + ".desktop"),
                  std::string("[Desktop Entry]\nType=Application\nName=") + name +
                      "\nIcon=utilities-terminal\n");
    }

    // Every platform service is filled in before AppDelegate is built; the cast further down
    // requires the global shortcut installed among these to be a FakeGlobalShortcut.
    Desktop desktop;
    desktop.clipboard = std::make_unique<FakeClipboard>();
    auto windows = std::make_unique<FakeActiveWindow>();
    windows->setWindows({{1, 100, "org.example.TextEditor"},
                         {2, 101, "org.example.WebBrowser"},
                         {3, 102, "org.example.Terminal"}});
    desktop.activeWindow = std::move(windows);
    desktop.workspace = std::make_unique<FakeWorkspace>();
    addFakeInput(desktop);
    addFakeWindowing(desktop);
    desktop.installedApps = std::make_shared<XdgInstalledApps>();
    AppDelegate delegate(desktop, {}, QString::fromStdString((root / "prefs.conf").string()));
    // Anything but a running launch exits with 1 before any picture is taken.
    if (delegate.launch() != AppDelegate::Launch::running)
        return 1;
    {
        // 1234 text entries are written under the data directory that XDG_DATA_HOME points at, all
        // at the current time.
        HistoryStore store(root / "data" / "Hollowmere");
        for (int i = 0; i < 1234; ++i)
            store.insertOrTouch(ClipPayload::fromText("entry " + std::to_string(i)), std::nullopt,
                                HistoryStore::nowMillis());
    }
    delegate.prefs().setBlacklist({"org.example.PasswordSafe", "com.bitwarden.desktop"});
    delegate.prefs().setLimitAge(true);

    delegate.settings()->show();
    SettingsView* view = delegate.settings()->window();
    settle(800);
    view->tabs()->setCurrentIndex(0);
    settle(200);
    view->grab().save(QStringLiteral("%1/general%2.png").arg(out, suffix));
    // Tab 0's page must be a QScrollArea; it is scrolled to the bottom for the general-end
    // picture, then back to the top.
    auto* scroll = qobject_cast<QScrollArea*>(view->tabs()->widget(0));
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    settle(100);
    view->grab().save(QStringLiteral("%1/general-end%2.png").arg(out, suffix));
    scroll->verticalScrollBar()->setValue(0);

    // Recording, then a refused shortcut.
    RecorderField* field = view->general()->recorder()->field();
    field->setFocus();
    // A left press at (5, 5) inside the focused field puts it into recording; cancel ends that
    // before the next picture.
    QMouseEvent click(QEvent::MouseButtonPress, QPointF(5, 5), field->mapToGlobal(QPointF(5, 5)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field, &click);
    settle(100);
    view->grab().save(QStringLiteral("%1/recording%2.png").arg(out, suffix));
    field->cancel();
    // The pair is marked as taken by others before the same pair is set, so the refused state is
    // what gets shown.
    static_cast<FakeGlobalShortcut&>(*desktop.globalShortcut).takenByOthers.insert({0, 0x900});
    delegate.model()->setHotkey(Hotkey{0, 0x900});
    settle(100);
    view->grab().save(QStringLiteral("%1/refused%2.png").arg(out, suffix));

    view->tabs()->setCurrentIndex(1);
    settle(300);
    // Selecting the first ignored app lets its selected look appear in the picture.
    view->ignoredApps()->list()->item(0)->setSelected(true);
    settle(100);
    view->grab().save(QStringLiteral("%1/ignored%2.png").arg(out, suffix));
    QMenu* menu = view->ignoredApps()->addMenu();
    // The menu is its own window, so the menu is grabbed rather than the view.
    menu->popup(view->mapToGlobal(QPoint(40, 300)));
    settle(200);
    menu->grab().save(QStringLiteral("%1/add-menu%2.png").arg(out, suffix));
    menu->hide();
    // The dialog gets the blacklist as it stands after setBlacklist, the installed apps read from
    // the fake desktop files, and the view as parent.
    ChooseAppsDialog dialog(delegate.prefs().blacklist(), desktop.installedApps, view);
    dialog.show();
    settle(600);
    dialog.grab().save(QStringLiteral("%1/choose-apps%2.png").arg(out, suffix));
    dialog.hide();

    view->tabs()->setCurrentIndex(2);
    settle(300);
    view->grab().save(QStringLiteral("%1/storage%2.png").arg(out, suffix));
    // Tab 2's page must also be a QScrollArea; it is scrolled to the bottom for the storage-end
    // picture.
    scroll = qobject_cast<QScrollArea*>(view->tabs()->widget(2));
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    settle(100);
    view->grab().save(QStringLiteral("%1/storage-end%2.png").arg(out, suffix));
    return 0;
}
