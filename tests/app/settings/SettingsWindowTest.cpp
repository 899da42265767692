// The settings window against the real widgets and a real history, on the fake desktop.
#include "app/platform/xdg/XdgInstalledApps.hpp"
#include "app/settings/BlacklistTab.hpp"
#include "app/settings/ChooseAppsDialog.hpp"
#include "app/settings/GeneralTab.hpp"
#include "app/settings/HotkeyRecorder.hpp"
#include "app/settings/RecorderField.hpp"
#include "app/settings/SettingsView.hpp"
#include "app/settings/SettingsWindowController.hpp"
#include "app/settings/StorageTab.hpp"
#include "app/tray/TrayController.hpp"
#include "app/widgets/ToneLabel.hpp"

#include "tests/app/support/LaunchedApp.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace hollowmere {
namespace {

// The fixture launches the app and finds controls by object name or visible text. Each lookup that
// fails records a test failure and returns nullptr.
class SettingsWindowTest : public ::testing::Test {
  protected:
    void SetUp() override { app.launch(); }

    // The controller creates the window on first show. EXPECT is used rather than ASSERT because
    // gtest's ASSERT macros can only return from functions returning void.
    SettingsView& open() {
        app.app->settings()->show();
        SettingsView* view = app.app->settings()->window();
        EXPECT_NE(view, nullptr);
        return *view;
    }
    // A form row's field is shown only while its form shows it.
    static bool rowShown(QWidget* field) {
        // The row counts as shown only when the field's parent lays it out with a QFormLayout that
        // shows the row. A field outside any form reads as not shown.
        auto* form = qobject_cast<QFormLayout*>(field->parentWidget()->layout());
        return form && form->isRowVisible(field);
    }
    // Finds a descendant of the given type by object name.
    template <typename Widget> static Widget* named(QWidget& in, const char* name) {
        auto* widget = in.findChild<Widget*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // Matching is by exact text, and the first match in findChildren order wins. This matters
    // where two switches share the title Images.
    static QCheckBox* switchTitled(QWidget& in, const QString& title) {
        for (QCheckBox* box : in.findChildren<QCheckBox*>())
            if (box->text() == title)
                return box;
        ADD_FAILURE() << title.toStdString();
        return nullptr;
    }
    static QPushButton* buttonTitled(QWidget& in, const QString& title) {
        for (QPushButton* button : in.findChildren<QPushButton*>())
            if (button->text() == title)
                return button;
        ADD_FAILURE() << title.toStdString();
        return nullptr;
    }
    // Types a number into a field and leaves it, as the user does.
    static void typeNumber(QSpinBox* field, int value) {
        // Focusing and selecting all makes the typed digits replace the old value. Return then
        // commits it, which is when the value reaches prefs.
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, QString::number(value));
        QTest::keyClick(field, Qt::Key_Return);
    }

    // The General tab looks for the autostart entry below XDG_CONFIG_HOME; figures in English.
    test::LaunchedApp app{{.english = true}};
};

TEST_F(SettingsWindowTest, ShowingAgainReusesTheWindowAndReadsTheFiguresAgain) {
    // The controller builds no window until it is first shown.
    EXPECT_EQ(app.app->settings()->window(), nullptr) << "made when first shown";
    SettingsView& first = open();
    EXPECT_EQ(first.windowTitle(), "Hollowmere Settings");
    QStringList tabs;
    for (int i = 0; i < first.tabs()->count(); ++i)
        tabs << first.tabs()->tabText(i);
    EXPECT_EQ(tabs, (QStringList{"General", "Ignored Apps", "Storage"}));
    // settle waits for the history worker, which fills the storage figures asynchronously.
    app.settle();
    // section(' ', 0, 1) keeps the first two words, such as "0 entries", and drops the size that
    // follows.
    EXPECT_EQ(first.storage()->storedFigures()->text().section(' ', 0, 1), "0 entries");

    {
        // The entries are written straight to the history on disk under the data directory. The
        // store is destroyed at the end of this scope, before the window reads the figures again.
        HistoryStore store(app.dir / "data" / "Hollowmere");
        for (int i = 0; i < 1234; ++i)
            store.insertOrTouch(ClipPayload::fromText("entry " + std::to_string(i)), std::nullopt,
                                HistoryStore::nowMillis());
    }
    first.close();
    SettingsView& second = open();
    // The closed window is reused rather than rebuilt. Showing it again still asks for fresh
    // figures: 1,234 here, grouped by the fixed English locale.
    EXPECT_EQ(&second, &first);
    EXPECT_TRUE(second.isVisible());
    app.settle();
    EXPECT_TRUE(second.storage()->storedFigures()->text().startsWith(
        QString::fromUtf8("1,234 entries \u00B7 ")))
        << second.storage()->storedFigures()->text().toStdString();

    // The tray's item and another start of the program show the same window.
    second.close();
    // Both signals are emitted directly; each must show the same window instance.
    emit app.app->tray()->settingsRequested();
    EXPECT_TRUE(second.isVisible());
    second.close();
    emit app.app->reopenRequested();
    EXPECT_TRUE(second.isVisible());
    EXPECT_EQ(app.app->settings()->window(), &second);
}

TEST_F(SettingsWindowTest, EscAndCtrlWClose) {
    SettingsView& view = open();
    ASSERT_TRUE(test::showActive(view));
    // Each key sequence gets a freshly activated window, because the previous sequence closed it.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence("Ctrl+W")}) {
        ASSERT_TRUE(test::showActive(view));
        QTest::keySequence(&view, keys);
        EXPECT_FALSE(view.isVisible()) << keys.toString().toStdString();
    }
}

TEST_F(SettingsWindowTest, AValueSwitchedOffHidesItsRowAndComesBackAsItWas) {
    // This is set before opening, so the hidden megabytes field must still hold 750 when its row
    // appears.
    app.prefs().setMaxMegabytes(750);
    SettingsView& view = open();
    StorageTab& storage = *view.storage();
    auto* megabytes = named<QSpinBox>(storage, "maxMegabytes");
    auto* days = named<QSpinBox>(storage, "maxDays");
    auto* copyLimit = named<QWidget>(storage, "copyLimit");
    ASSERT_FALSE(app.prefs().limitSize());
    // Each spin box's parent is its row widget in the form. With limitSize off, both limit rows
    // are hidden, while the copy-limit row shows.
    EXPECT_FALSE(rowShown(megabytes->parentWidget()));
    EXPECT_FALSE(rowShown(days->parentWidget()));
    EXPECT_TRUE(rowShown(copyLimit->parentWidget()));

    switchTitled(storage, "Limit history size")->click();
    EXPECT_TRUE(app.prefs().limitSize());
    EXPECT_TRUE(rowShown(megabytes->parentWidget()));
    EXPECT_EQ(megabytes->value(), 750);
    // Turning the keep-a-copy switch off hides the copy-limit row, just as turning the limit
    // switch on showed its row.
    switchTitled(storage, "Keep a copy of copied files")->click();
    EXPECT_FALSE(rowShown(copyLimit->parentWidget()));

    // Changed elsewhere (a second window, a test): the window follows.
    app.prefs().setLimitAge(true);
    EXPECT_TRUE(rowShown(days->parentWidget()));
    app.prefs().setLimitSize(false);
    EXPECT_FALSE(rowShown(megabytes->parentWidget()));
}

TEST_F(SettingsWindowTest, KeepForReadsDayOrDays) {
    app.prefs().setLimitAge(true);
    SettingsView& view = open();
    ASSERT_TRUE(test::showActive(view));
    // Index 2 is the Storage tab, going by the tab order checked in the first test.
    view.tabs()->setCurrentIndex(2);
    auto* days = named<QSpinBox>(*view.storage(), "maxDays");
    // The unit label is the row layout's second item, after the spin box.
    auto* unit = qobject_cast<QLabel*>(days->parentWidget()->layout()->itemAt(1)->widget());
    ASSERT_NE(unit, nullptr);
    // Only 1 takes the singular; 0, 2 and 31 read "days".
    for (const auto& [typed, word] : std::vector<std::pair<int, const char*>>{
             {1, "day"}, {2, "days"}, {0, "days"}, {31, "days"}}) {
        typeNumber(days, typed);
        EXPECT_EQ(app.prefs().maxDays(), typed);
        EXPECT_EQ(unit->text(), word) << typed;
    }
}

TEST_F(SettingsWindowTest, NumbersAreWrittenWhenTheUserIsDoneTypingThem) {
    app.prefs().setLimitSize(true);
    SettingsView& view = open();
    ASSERT_TRUE(test::showActive(view));
    view.tabs()->setCurrentIndex(2);
    auto* megabytes = named<QSpinBox>(*view.storage(), "maxMegabytes");
    megabytes->setFocus();
    megabytes->selectAll();
    QSignalSpy changes(&app.prefs(), &Preferences::maxMegabytesChanged);
    QTest::keyClicks(megabytes, "2000");
    // No signal is sent while typing; otherwise each keystroke would write 2, then 20, then 200.
    EXPECT_EQ(changes.count(), 0) << "not a limit of 2, then 20, then 200";
    QTest::keyClick(megabytes, Qt::Key_Return);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(app.prefs().maxMegabytes(), 2000);
    // The fixed en_US locale groups thousands, so 2000 is displayed as 2,000.
    EXPECT_EQ(megabytes->text(), "2,000") << "the locale's grouping";
}

TEST_F(SettingsWindowTest, ControlsWriteTheirSettingAndFollowIt) {
    SettingsView& view = open();
    GeneralTab& general = *view.general();
    Preferences& prefs = app.prefs();

    QRadioButton* large = nullptr;
    for (QRadioButton* button : general.findChildren<QRadioButton*>())
        if (button->text() == "Large")
            large = button;
    ASSERT_NE(large, nullptr);
    large->click();
    EXPECT_EQ(prefs.textSize(), Preferences::TextSize::large);
    // Setting the preference directly must uncheck the Large radio button.
    prefs.setTextSize(Preferences::TextSize::small);
    EXPECT_FALSE(large->isChecked());

    auto* opacity = named<QSlider>(general, "panelOpacity");
    // The slider's maximum maps to an opacity of 1.0. Setting 0.25 must move it to a quarter of
    // the maximum, using integer division.
    opacity->setValue(opacity->maximum());
    EXPECT_EQ(prefs.panelOpacity(), 1.0);
    prefs.setPanelOpacity(0.25);
    EXPECT_EQ(opacity->value(), opacity->maximum() / 4);

    QCheckBox* favicons = switchTitled(general, "Show website icons for copied links");
    favicons->click();
    // The switch starts checked, so one click turns favicon fetching off.
    EXPECT_FALSE(prefs.fetchFavicons());

    auto* age = named<QComboBox>(*view.storage(), "clearAge");
    QStringList ages;
    for (int i = 0; i < age->count(); ++i)
        ages << age->itemText(i);
    EXPECT_EQ(ages, (QStringList{"1 day", "1 week", "1 month"}));
    EXPECT_EQ(age->currentText(), "1 month");
    // Emitting activated, the signal for a user's choice, writes clearAge; index 0 is "1 day".
    age->activated(0);
    EXPECT_EQ(prefs.clearAge(), Preferences::ClearAge::day);
}

TEST_F(SettingsWindowTest, LaunchAtLoginIsOnlyForTheInstalledProgram) {
    SettingsView& view = open();
    // The build tree is not an install, so the autostart switch is disabled and a footer explains
    // how to enable it.
    ASSERT_FALSE(app.model().isInstalled()) << "the tests run from the build tree";
    EXPECT_FALSE(view.general()->launchAtLogin()->isEnabled());
    bool footer = false;
    for (QLabel* label : view.general()->findChildren<QLabel*>())
        footer = footer || label->text() == "Install Hollowmere (make install) to enable launch "
                                            "at login.";
    EXPECT_TRUE(footer);
    // pastingFooter is static, so its wording can be checked without a desktop that lacks XTEST.
    EXPECT_EQ(GeneralTab::pastingFooter(true, "the X server's XTEST extension"),
              "Pasting into other apps needs the X server's XTEST extension. Copying works "
              "without it.");
}

TEST_F(SettingsWindowTest, ADesktopWithoutWordOfTheWindowInFrontIsSaidAndPastingNamesItsWay) {
    // As on a Wayland compositor that offers a virtual keyboard but no list of windows and no
    // system-wide keys.
    app.windows().setTellsFront(false);
    // keys().way names the means of pasting, which the General tab repeats in its "Allowed" text.
    app.keys().way = "the compositor's virtual keyboard";
    // With takes false the app has no system-wide shortcut, so the General tab tells the user to
    // bind a key to the toggle command.
    app.shortcut().takes = false;
    SettingsView& view = open();
    auto* binding = named<QLabel>(*view.general(), "shortcutBindingNote");
    ASSERT_TRUE(binding);
    EXPECT_TRUE(binding->text().contains("bind a key to hollowmere --toggle"));
    // The X11-only note appears only when desktop.seesOnlyX11Copies is set, and it is not set
    // here.
    EXPECT_FALSE(view.general()->findChild<QLabel*>("x11OnlyNote"));
    auto* note = named<QLabel>(*view.ignoredApps(), "unrecognisedNote");
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->text().startsWith("Ignored apps cannot be recognised on this desktop"));
    EXPECT_TRUE(note->text().contains("Password fields marked as concealed are still ignored"));
    auto* allowed = named<QLabel>(*view.general(), "allowedText");
    ASSERT_TRUE(allowed);
    EXPECT_EQ(allowed->text(), "Allowed, through the compositor's virtual keyboard");
}

TEST_F(SettingsWindowTest, AWaylandSessionSeenThroughX11SaysOnlyX11CopiesAreRecorded) {
    app.desktop.seesOnlyX11Copies = true;
    SettingsView& view = open();
    auto* note = named<QLabel>(*view.general(), "x11OnlyNote");
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->text().contains("only the copies of X11 programs are recorded"));
    // The fake shortcut takes keys here, so no binding note is created.
    EXPECT_FALSE(view.general()->findChild<QLabel*>("shortcutBindingNote"))
        << "the X11 shortcut is taken system-wide";
}

TEST_F(SettingsWindowTest, TheShortcutNoteFollowsTheDesktopsLateAnswer) {
    // As on Wayland before the desktop portal answered: no way to take keys is known yet.
    app.shortcut().takes = false;
    SettingsView& view = open();
    auto* note = named<QLabel>(*view.general(), "shortcutBindingNote");
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->text().contains("hollowmere --toggle"));

    // The portal takes the shortcut but keeps the trigger itself.
    app.shortcut().takes = true;
    app.shortcut().keeps = true;
    // waySettled announces the late answer. The existing note is rewritten in place, and the count
    // below confirms no second note is added.
    emit app.shortcut().waySettled();
    EXPECT_TRUE(note->text().startsWith("The desktop registers this shortcut"));
    EXPECT_FALSE(note->isHidden());
    EXPECT_EQ(view.general()->findChildren<QLabel*>("shortcutBindingNote").size(), 1);

    // A desktop whose portal turned out to take the key outright needs no note at all.
    app.shortcut().keeps = false;
    emit app.shortcut().waySettled();
    // Once the portal takes the key outright, the note is hidden rather than removed.
    EXPECT_TRUE(note->isHidden());
}

TEST_F(SettingsWindowTest, TheCacheCommandsAskTheModelWithTheirRequest) {
    SettingsView& view = open();
    StorageTab& storage = *view.storage();
    auto* larger = named<QWidget>(storage, "clearLargerThan");
    auto* number = larger->findChild<QSpinBox*>();
    auto* unit = larger->findChild<QComboBox*>();
    // The clear-larger row holds a number and a unit; in the cases below, unit index 0 is MB and
    // index 1 is GB.
    ASSERT_TRUE(number && unit);
    ASSERT_TRUE(test::showActive(view));
    view.tabs()->setCurrentIndex(2);

    struct Case {
        int typed;
        int unitIndex;
        std::int64_t bytes;
        const char* question;
    };
    // The units are decimal: 2 GB is 2,000,000,000 bytes, and 1500 MB is 1,500,000,000 bytes.
    for (const Case& c : {Case{2, 1, 2'000'000'000, "Clear everything larger than 2 GB?"},
                          Case{2, 0, 2'000'000, "Clear everything larger than 2 MB?"},
                          Case{1500, 0, 1'500'000'000, "Clear everything larger than 1,500 MB?"}}) {
        typeNumber(number, c.typed);
        unit->activated(c.unitIndex);
        // clearLarger is static and reads prefs only, so the request can be checked separately
        // from the button.
        const StorageTab::Clearing clearing = StorageTab::clearLarger(app.prefs());
        EXPECT_EQ(clearing.request, (CacheClear{std::nullopt, c.bytes, true})) << c.question;
        storage.clearLargerButton()->click();
        QMessageBox* box = app.model().openDialog();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), c.question);
        // Each question is rejected so nothing is cleared. Processing events lets the dialog go
        // away before the next case.
        box->reject();
        QCoreApplication::processEvents();
    }

    app.prefs().setClearAge(Preferences::ClearAge::week);
    app.prefs().setClearOldImages(true);
    // A week is 604,800 seconds (7 × 86,400). It becomes the request's age, with no size limit.
    EXPECT_EQ(StorageTab::clearOlder(app.prefs()).request,
              (CacheClear{604'800, std::nullopt, true}));
    storage.clearOlderButton()->click();
    ASSERT_NE(app.model().openDialog(), nullptr);
    EXPECT_EQ(app.model().openDialog()->text(), "Clear everything not used for 1 week?");
    app.model().openDialog()->reject();
    QCoreApplication::processEvents();

    // Two switches are titled Images. switchTitled returns the first, the one for older entries,
    // so the click turns clearOldImages off.
    switchTitled(storage, "Images")->click(); // the first: clearing older entries' images
    EXPECT_FALSE(app.prefs().clearOldImages());
    app.prefs().setClearAllImages(true);
    // With neither an age nor a size, the request covers the whole cache.
    EXPECT_EQ(StorageTab::clearAll(app.prefs()).request,
              (CacheClear{std::nullopt, std::nullopt, true}));
    storage.clearAllButton()->click();
    ASSERT_NE(app.model().openDialog(), nullptr);
    EXPECT_EQ(app.model().openDialog()->text(), "Clear the whole cache?");
}

TEST_F(SettingsWindowTest, RemovingIgnoredAppsKeepsTheOthersInOrder) {
    app.prefs().setBlacklist({"a.One", "b.Two", "c.Three", "d.Four", "e.Five"});
    SettingsView& view = open();
    BlacklistTab& tab = *view.ignoredApps();
    QListWidget* list = tab.list();
    ASSERT_EQ(list->count(), 5);
    // No installed entry names these ids, so each row shows its id.
    EXPECT_EQ(list->item(0)->text(), "a.One") << "no name known: the id";
    EXPECT_FALSE(tab.removeButton()->isEnabled()) << "nothing selected";

    list->item(1)->setSelected(true);
    list->item(3)->setSelected(true);
    EXPECT_TRUE(tab.removeButton()->isEnabled());
    // Rows 1 and 3 (b.Two and d.Four) are removed, and the remaining three keep their order.
    tab.removeButton()->click();
    EXPECT_EQ(app.prefs().blacklist(), (std::vector<std::string>{"a.One", "c.Three", "e.Five"}));
    EXPECT_EQ(list->count(), 3);
    EXPECT_FALSE(tab.removeButton()->isEnabled()) << "the selection went with the rows";

    // The Delete key does the same.
    ASSERT_TRUE(test::showActive(view));
    // Index 1 is the Ignored Apps tab. The list needs focus to receive Delete.
    view.tabs()->setCurrentIndex(1);
    list->setFocus();
    list->item(2)->setSelected(true);
    // After the earlier removal the rows are a.One, c.Three and e.Five, so row 2 is e.Five.
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(app.prefs().blacklist(), (std::vector<std::string>{"a.One", "c.Three"}));
}

TEST_F(SettingsWindowTest, TheAddMenuOffersTheOtherAppsOnTheDesktopNotYetIgnored) {
    app.prefs().setBlacklist({"org.example.Vault"});
    // The second value of each window is a process id. Two windows of Zed appear once, a window
    // with no app id is skipped, and the program's own window is not offered.
    app.windows().setWindows({
        {1, 10, "org.example.Vault"},
        {2, 11, "org.example.Zed"},
        {3, 12, "org.example.Editor"},
        {4, 11, "org.example.Zed"}, // a second window of the same application
        {5, 13, std::nullopt},      // a window that names no application
        {6, QCoreApplication::applicationPid(), "io.github.hollowmere.Hollowmere"},
    });
    BlacklistTab& tab = *open().ignoredApps();
    EXPECT_FALSE(tab.findChild<QLabel*>("unrecognisedNote"))
        << "this desktop tells which window is in front";
    const auto titles = [&] {
        QStringList texts;
        for (QAction* action : tab.addMenu()->actions())
            texts << (action->isSeparator() ? QString("--") : action->text());
        return texts;
    };
    // The menu begins with Choose App… and a separator, followed by apps sorted by id. Vault is
    // absent because it is already ignored.
    EXPECT_EQ(titles(), (QStringList{QString::fromUtf8("Choose App\u2026"), "--",
                                     "org.example.Editor", "org.example.Zed"}));

    // Action 2 is Editor, the first app. Ignoring it appends it to the blacklist and drops it from
    // the menu.
    tab.addMenu()->actions().at(2)->trigger();
    EXPECT_EQ(app.prefs().blacklist(),
              (std::vector<std::string>{"org.example.Vault", "org.example.Editor"}));
    EXPECT_EQ(titles(),
              (QStringList{QString::fromUtf8("Choose App\u2026"), "--", "org.example.Zed"}));
    // ignore skips ids already ignored as well as repeats within its own argument.
    tab.ignore({"org.example.Zed", "org.example.Zed", "org.example.Vault"});
    EXPECT_EQ(
        app.prefs().blacklist(),
        (std::vector<std::string>{"org.example.Vault", "org.example.Editor", "org.example.Zed"}))
        << "never a duplicate";
}

TEST_F(SettingsWindowTest, InstalledAppsAreShownAndSortedByTheirName) {
    DesktopEntry zed;
    zed.id = "org.example.Zed";
    zed.name = "Aardvark";
    app.installedApps().setEntries({zed});
    app.app.reset();
    // The app is relaunched so that it uses the new set of installed entries.
    app.launch();
    app.prefs().setBlacklist({"org.example.Zed"});
    app.windows().setWindows({{2, 11, "org.example.Zed"}, {3, 12, "org.example.Editor"}});
    BlacklistTab& tab = *open().ignoredApps();
    // The name arrives asynchronously. The row shows Aardvark and keeps the id under Qt::UserRole.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab.list()->item(0)->text() == "Aardvark"; }, 10'000));
    EXPECT_EQ(tab.list()->item(0)->data(Qt::UserRole).toString(), "org.example.Zed");

    app.prefs().setBlacklist({});
    QStringList titles;
    for (QAction* action : tab.addMenu()->actions())
        titles << action->text();
    // mid(2) skips Choose App… and the separator. Aardvark sorts first because the sort is by
    // shown name, not by id.
    EXPECT_EQ(titles.mid(2), (QStringList{"Aardvark", "org.example.Editor"}));
}

TEST_F(SettingsWindowTest, ChooseAppsListsTheInstalledAppsToPickFrom) {
    const auto entry = [&](const std::string& id, const std::string& body) {
        // Each entry is written as a .desktop file in a folder of its own, the only folder this
        // XdgInstalledApps is given.
        test::writeFile(app.dir / "apps" / (id + ".desktop"),
                        "[Desktop Entry]\nType=Application\n" + body);
    };
    entry("org.example.Vault", "Name=Vault\n");
    entry("org.example.Notes", "Name=Notes\n");
    entry("org.example.Atlas", "Name=Atlas\n");
    // NoDisplay=true marks a helper, which the list leaves out.
    entry("org.example.Helper", "Name=Helper\nNoDisplay=true\n");
    ChooseAppsDialog dialog(
        {"org.example.Vault"},
        std::make_shared<XdgInstalledApps>(std::vector<std::filesystem::path>{app.dir / "apps"}));
    // The dialog loads in the background, and the wait gives up after 10 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isLoaded(); }, 10'000));
    QListWidget* list = dialog.list();
    QStringList names;
    for (int row = 0; row < list->count(); ++row)
        names << list->item(row)->text();
    EXPECT_EQ(names, (QStringList{"Atlas", "Notes", "Vault"})) << "by name, helpers left out";
    // Vault is already ignored, so it is listed but cannot be selected, and the Ignore button
    // stays disabled.
    EXPECT_FALSE(list->item(2)->flags() & Qt::ItemIsSelectable) << "already ignored";
    EXPECT_FALSE(dialog.ignoreButton()->isEnabled());

    list->item(1)->setSelected(true);
    list->item(0)->setSelected(true);
    EXPECT_TRUE(dialog.ignoreButton()->isEnabled());
    // chosen follows list order, not the order of selection.
    EXPECT_EQ(dialog.chosen(),
              (std::vector<std::string>{"org.example.Atlas", "org.example.Notes"}));
    // Search is case-insensitive over both name and id, and rows it hides drop out of chosen.
    dialog.search()->setText("note");
    EXPECT_TRUE(list->item(0)->isHidden());
    EXPECT_FALSE(list->item(1)->isHidden());
    EXPECT_EQ(dialog.chosen(), (std::vector<std::string>{"org.example.Notes"}))
        << "what the search hides is not picked";
    dialog.search()->setText("EXAMPLE.AT");
    EXPECT_FALSE(list->item(0)->isHidden()) << "the id matches too, in any case";
}

TEST_F(SettingsWindowTest, ARefusedShortcutIsShownUnderTheFieldAndTheOldOneStays) {
    SettingsView& view = open();
    HotkeyRecorder& recorder = *view.general()->recorder();
    ASSERT_TRUE(test::showActive(view));
    const Hotkey old = *app.prefs().hotkey();
    EXPECT_FALSE(recorder.error()->isVisibleTo(&view));

    // takenByOthers makes the fake refuse Alt+A (position 0) as already owned elsewhere.
    app.shortcut().takenByOthers.insert({0, Hotkey::optionKey});
    QTest::mouseClick(recorder.field(), Qt::LeftButton);
    // The refusal shows in the error tone. The field and prefs keep the old hotkey, and the old
    // hotkey stays grabbed.
    app.press(0, Hotkey::optionKey, Qt::Key_A);
    EXPECT_EQ(recorder.error()->text(), "That shortcut is already used by another app.");
    EXPECT_TRUE(recorder.error()->isVisibleTo(&view));
    EXPECT_EQ(recorder.error()->tone(), ToneLabel::Tone::error);
    EXPECT_EQ(recorder.field()->hotkey(), old);
    EXPECT_EQ(app.prefs().hotkey(), old);
    EXPECT_EQ(app.shortcut().grabbed, std::make_pair(old.keyCode, old.carbonModifiers));

    // A good one takes effect at once and clears the message.
    QTest::mouseClick(recorder.field(), Qt::LeftButton);
    // Position 1 with optionKey|cmdKey is displayed as Ctrl+Alt+S.
    app.press(1, Hotkey::optionKey | Hotkey::cmdKey, Qt::Key_S);
    const Hotkey fresh{1, Hotkey::optionKey | Hotkey::cmdKey};
    EXPECT_EQ(app.prefs().hotkey(), fresh);
    EXPECT_EQ(app.shortcut().grabbed, std::make_pair(fresh.keyCode, fresh.carbonModifiers));
    EXPECT_FALSE(recorder.error()->isVisibleTo(&view));
    EXPECT_EQ(recorder.field()->text(), "Ctrl+Alt+S");

    // Removed: no shortcut at all.
    QTest::mouseClick(recorder.field(), Qt::LeftButton);
    // Position 117 is Delete (keyDelete in the recorder tests). Pressed with no modifier, it
    // removes the shortcut, so nothing is grabbed.
    app.press(117, 0, Qt::Key_Delete);
    EXPECT_EQ(app.prefs().hotkey(), std::nullopt);
    EXPECT_EQ(app.shortcut().grabbed, std::nullopt);
    EXPECT_EQ(recorder.field()->text(), "Click to record");
}

TEST_F(SettingsWindowTest, AShortcutRefusedAtStartIsShownToo) {
    app.app.reset();
    // The app is relaunched with refuseAllWith set to 2, so the grab at start fails and the
    // message carries that error code.
    app.shortcut().refuseAllWith = 2;
    app.launch();
    SettingsView& view = open();
    EXPECT_EQ(view.general()->recorder()->error()->text(),
              "The X server refused that shortcut (error 2).");
}

} // namespace
} // namespace hollowmere
