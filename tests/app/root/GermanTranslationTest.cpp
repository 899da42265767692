// The panel, every tab of the settings window, the tray menu and the confirmation dialog under
// the German translation: no English left in what they show, and no text cut off.
#include "app/panel/PanelController.hpp"
#include "app/panel/PanelFooter.hpp"
#include "app/panel/PanelView.hpp"
#include "app/panel/PanelViewModel.hpp"
#include "app/panel/PanelWindow.hpp"
#include "app/panel/SearchModeBadge.hpp"
#include "app/settings/SettingsView.hpp"
#include "app/settings/SettingsWindowController.hpp"
#include "app/tray/TrayController.hpp"
#include "core/store/HistoryStore.hpp"

#include "tests/app/panel/PanelTestSupport.hpp"
#include "tests/app/support/LaunchedApp.hpp"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTranslator>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace hollowmere {
namespace {

using test::waitUntil;

// Words of the English texts that no German text uses. Names, the query's type words
// ("image:") and the words German shares with English are not among them.
const std::set<QString> englishWords{
    "add",        "again",       "all",      "allowed",    "already",  "also",          "always",
    "and",        "another",     "apps",     "archives",   "are",      "automatically", "away",
    "background", "cancel",      "cannot",   "characters", "choose",   "clear",         "click",
    "clipboard",  "close",       "colours",  "copied",     "copies",   "copy",          "currently",
    "day",        "days",        "delete",   "deleted",    "digits",   "does",          "each",
    "entries",    "entry",       "every",    "everything", "field",    "files",         "folder",
    "folders",    "for",         "from",     "general",    "history",  "hold",          "ignore",
    "ignored",    "images",      "into",     "invalid",    "keep",     "keeps",         "kept",
    "keys",       "large",       "larger",   "launch",     "left",     "limit",         "lines",
    "login",      "manager",     "matches",  "maximum",    "missing",  "mode",          "moved",
    "never",      "not",         "nothing",  "now",        "older",    "only",          "open",
    "panel",      "paste",       "pasted",   "pastes",     "pasting",  "path",          "pattern",
    "pin",        "pinned",      "press",    "quit",       "release",  "remove",        "requires",
    "rich",       "search",      "selected", "settings",   "shortcut", "show",          "since",
    "size",       "small",       "solid",    "step",       "still",    "storage",       "stored",
    "than",       "that",        "the",      "their",      "them",     "then",          "these",
    "this",       "translucent", "type",     "unpin",      "until",    "use",           "used",
    "what",       "when",        "which",    "while",      "whole",    "with",          "without",
    "words",      "you",         "your"};

// The English words in `text`; a word right before a colon is the query's syntax ("file:").
QStringList englishIn(const QString& text) {
    // Captures a run of letters and, separately, an optional colon right after it. \p{L} keeps
    // umlauts inside a word, so "Größe" stays one word.
    static const QRegularExpression word(QStringLiteral("(\\p{L}+)(:?)"));
    QStringList found;
    for (auto match = word.globalMatch(text); match.hasNext();) {
        const auto next = match.next();
        // The lookup is lower-cased because the set holds lower-case words, so "Copy" is found as
        // "copy". A match like "image:" is skipped because group 2 holds the colon.
        if (next.captured(2).isEmpty() && englishWords.count(next.captured(1).toLower()))
            found << next.captured(1);
    }
    return found;
}

// What a check found, each with the widget or action it is in.
struct Findings {
    // Each entry has the form where: "text" (words), one for each text that still had English in
    // it.
    QStringList english;
    // Entries for texts whose widget is narrower than the text needs, plus scroll areas and tab
    // bars whose content runs past their edge.
    QStringList cut;

    void text(const QString& where, const QString& text) {
        if (const QStringList words = englishIn(text); !words.isEmpty())
            english << QStringLiteral("%1: \"%2\" (%3)").arg(where, text, words.join(", "));
    }
    void fits(const QString& where, const QString& text, int has, int needs) {
        // "has" is the width the widget got and "needs" is what its text asks for. For example, a
        // label 80 px wide with a size hint of 95 px is recorded as "has 80 px of 95".
        if (has < needs)
            cut << QStringLiteral("%1: \"%2\" has %3 px of %4")
                       .arg(where)
                       .arg(text)
                       .arg(has)
                       .arg(needs);
    }
};

QString nameOf(const QObject& object) {
    // Gives the class name plus "#objectName" when one is set, for example "QLabel#title", so a
    // finding points to its widget.
    return QString::fromLatin1(object.metaObject()->className()) +
           (object.objectName().isEmpty() ? QString() : "#" + object.objectName());
}

// Every text of `root` and its children; the texts of visible widgets must fit their widths.
void walk(QWidget& root, Findings& findings) {
    // A window narrower than its contents need squeezes them.
    findings.fits(nameOf(root), root.windowTitle(), root.width(), root.minimumSizeHint().width());
    // findChildren searches all descendants. The root is prepended so its own tooltip and title
    // are checked as well.
    QList<QWidget*> widgets = root.findChildren<QWidget*>();
    widgets.prepend(&root);
    for (QWidget* widget : widgets) {
        const QString where = nameOf(*widget);
        // Width is checked only for widgets that are visible and have a width; hidden widgets are
        // still checked for English.
        const bool shown = widget->isVisible() && widget->width() > 0;
        findings.text(where + " tooltip", widget->toolTip());
        if (widget->isWindow())
            findings.text(where + " title", widget->windowTitle());
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            findings.text(where, label->text());
            // Word-wrapped labels are left out of the width check because they grow in height
            // rather than being cut.
            if (shown && !label->wordWrap() && !label->text().isEmpty())
                findings.fits(where, label->text(), label->width(), label->sizeHint().width());
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            findings.text(where, button->text());
            if (shown && !button->text().isEmpty())
                findings.fits(where, button->text(), button->width(), button->sizeHint().width());
        } else if (auto* field = qobject_cast<QLineEdit*>(widget)) {
            findings.text(where + " placeholder", field->placeholderText());
        } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
            findings.text(where, box->title());
            if (shown)
                findings.fits(where, box->title(), box->width(),
                              box->fontMetrics().horizontalAdvance(box->title()));
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            // Every item is checked for English, but only the current text is checked for width,
            // since the others show in the drop-down list.
            for (int i = 0; i < combo->count(); ++i)
                findings.text(where, combo->itemText(i));
            if (shown)
                findings.fits(where, combo->currentText(), combo->width(),
                              combo->sizeHint().width());
        } else if (auto* area = qobject_cast<QAbstractScrollArea*>(widget)) {
            // Content wider than its view is cut off at the side, scroll bar or not.
            if (shown && area->horizontalScrollBar()->maximum() > 0)
                findings.cut << where + ": wider than its view by " +
                                    QString::number(area->horizontalScrollBar()->maximum()) +
                                    " px";
        } else if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
            for (int i = 0; i < tabs->count(); ++i) {
                findings.text(where, tabs->tabText(i));
                // A tab whose right edge reaches or passes the bar's width runs off the bar.
                if (shown && tabs->tabRect(i).right() >= tabs->width())
                    findings.cut << where + ": tab \"" + tabs->tabText(i) + "\" past the bar's end";
                if (shown)
                    findings.fits(where, tabs->tabText(i), tabs->tabRect(i).width(),
                                  tabs->fontMetrics().horizontalAdvance(tabs->tabText(i)) +
                                      (tabs->tabIcon(i).isNull() ? 0 : tabs->iconSize().width()));
            }
        }
    }
}

void walk(const QMenu& menu, Findings& findings) {
    for (QAction* action : menu.actions()) {
        findings.text(QStringLiteral("menu action"), action->text());
        // Submenus are walked recursively. Menu texts get no width check, only the English one.
        if (action->menu())
            walk(*action->menu(), findings);
    }
}

// A widget made, shown and laid out off screen.
void settle(QWidget& widget) {
    // Posted layout requests are delivered first and the top layout is then activated, so the
    // widths are final before measuring. Any remaining events are processed last.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (QLayout* layout = widget.layout())
        layout->activate();
    QCoreApplication::processEvents();
}

class GermanTranslationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The default locale is saved here so TearDown can restore it for other tests.
        previous_ = QLocale();
        ASSERT_TRUE(german_.load(QStringLiteral(":/translations/hollowmere_de.qm")));
        // Qt's own texts where the system has them (its dialogs' standard buttons).
        if (qt_.load(QStringLiteral("qtbase_de"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QCoreApplication::installTranslator(&qt_);
        // The app's catalogue is installed after Qt's, because Qt searches the most recently
        // installed translator first, so the app's texts win.
        QCoreApplication::installTranslator(&german_);
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // The store is filled before launch so the app starts with these six entries.
        fill();
        app.launch();
    }
    void TearDown() override {
        // The app is destroyed first, so none of its objects outlive the translators and locale
        // being put back.
        app.app.reset();
        QCoreApplication::removeTranslator(&german_);
        QCoreApplication::removeTranslator(&qt_);
        QLocale::setDefault(previous_);
    }

    // One entry of each kind the preview shows differently, all before the launch.
    void fill() {
        std::filesystem::create_directories(app.dataDir());
        HistoryStore store(app.dataDir());
        // Times start three days ago and each add moves one hour later. The entries therefore have
        // distinct times in insertion order, with the colour text newest.
        std::int64_t now = HistoryStore::nowMillis() - 3 * 86'400'000LL;
        const auto add = [&](const ClipPayload& payload) {
            store.insertOrTouch(payload, std::nullopt, now += 3'600'000);
        };
        // One path under the test dir that is not created here, and one existing file, so the file
        // list's preview includes a missing file.
        add(ClipPayload::files({app.dir / "gone" / "report.pdf", "/etc/hosts"}, std::nullopt));
        add(ClipPayload::files({"/etc/hosts"}, std::nullopt));
        add(test::imagePayload(test::pngOf(64, 48)));
        add(ClipPayload::fromText("https://example.org/page"));
        add(ClipPayload::fromText("first line\nsecond line\nthird line"));
        add(ClipPayload::fromText("#e2583e"));
    }

    test::LaunchedApp app;

  private:
    QTranslator german_;
    QTranslator qt_;
    QLocale previous_;
};

TEST_F(GermanTranslationTest, ThePanelShowsGermanThatFits) {
    PanelController& panel = *app.app->panel();
    PanelViewModel& model = panel.model();
    panel.show();
    ASSERT_TRUE(waitUntil([&] { return !model.pending() && model.preview(); }));
    // One row for each of the six entries added in fill().
    ASSERT_EQ(model.rows().size(), 6U);
    PanelWindow& window = panel.window();
    Findings findings;
    for (std::int64_t row = 0; row < static_cast<std::int64_t>(model.rows().size()); ++row) {
        model.setSelectedIndex(row);
        // The preview must be complete and belong to the selected row, so the walk sees this
        // entry's preview and not the previous one.
        ASSERT_TRUE(waitUntil([&] {
            const auto& preview = model.preview();
            return preview && preview->complete &&
                   preview->item.id == model.rows()[static_cast<std::size_t>(row)].id;
        }));
        settle(window);
        walk(window, findings);
        // The footer's hints are checked for English only, not for width.
        for (const QString& hint : window.view()->footer()->shownHints())
            findings.text(QStringLiteral("footer"), hint);
    }
    // Every search mode's badge and tooltip, a type filter, a bad pattern and an empty list.
    for (int mode = 0; mode < 4; ++mode) {
        findings.text(QStringLiteral("badge"), window.badge()->labelText());
        findings.text(QStringLiteral("badge tooltip"), window.badge()->toolTip());
        model.cycleMode(false);
    }
    // These queries are a type filter, a filter matching nothing (which gives an empty list) and
    // an unclosed parenthesis as a bad pattern. Each waits until pending and searching are both
    // done.
    for (const char* query : {"img:", "link: nothing-like-this", "(err"}) {
        panel.setQuery(QString::fromLatin1(query));
        ASSERT_TRUE(waitUntil([&] { return !model.pending() && !model.searching(); }));
        settle(window);
        findings.text(QStringLiteral("badge"), window.badge()->labelText());
        walk(window, findings);
    }
    // Findings are collected over all rows and queries and reported together, so one failure lists
    // every offending text.
    EXPECT_TRUE(findings.english.isEmpty()) << findings.english.join("\n").toStdString();
    EXPECT_TRUE(findings.cut.isEmpty()) << findings.cut.join("\n").toStdString();
}

TEST_F(GermanTranslationTest, EveryTabOfTheSettingsShowsGermanThatFits) {
    app.app->settings()->show();
    SettingsView* view = app.app->settings()->window();
    ASSERT_NE(view, nullptr);
    auto* tabs = view->findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    // Three tabs are expected. Each is made current and settled, so that tab's widgets are visible
    // when their widths are checked.
    ASSERT_EQ(tabs->count(), 3);
    Findings findings;
    for (int tab = 0; tab < tabs->count(); ++tab) {
        tabs->setCurrentIndex(tab);
        settle(*view);
        walk(*view, findings);
    }
    EXPECT_TRUE(findings.english.isEmpty()) << findings.english.join("\n").toStdString();
    EXPECT_TRUE(findings.cut.isEmpty()) << findings.cut.join("\n").toStdString();
}

TEST_F(GermanTranslationTest, TheTrayMenuAndTheClearHistoryQuestionAreGerman) {
    TrayController& tray = *app.app->tray();
    // aboutToShow is emitted by hand, so any handler connected to it fills the menu as it would
    // before opening.
    emit tray.menu().aboutToShow();
    Findings findings;
    walk(tray.menu(), findings);
    findings.text(QStringLiteral("tray tooltip"), tray.toolTip());

    // The question is searched for among the top-level widgets until a visible message box turns
    // up.
    app.model().confirmClearHistory();
    QMessageBox* question = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible())
                question = box;
        return question != nullptr;
    }));
    settle(*question);
    walk(*question, findings);
    findings.text(QStringLiteral("question"), question->informativeText());
    // The box is rejected, so the question closes without the history being cleared.
    question->reject();

    EXPECT_TRUE(findings.english.isEmpty()) << findings.english.join("\n").toStdString();
    EXPECT_TRUE(findings.cut.isEmpty()) << findings.cut.join("\n").toStdString();
}

} // namespace
} // namespace hollowmere
