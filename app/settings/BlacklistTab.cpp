/*
 * Shows and edits the list of application ids whose copies are not recorded. The list always comes
 * from Preferences: ignore() and removeSelected() write a new list with setBlacklist(), and its
 * blacklistChanged signal makes showList() rebuild every row, so the widget never edits rows in
 * place. Rows store only the id; refreshNames() fills in names and icons from EntryIcons whenever
 * those are read or the palette changes. Apps are added from a menu of the windows open now or
 * through ChooseAppsDialog, and the delegate draws each row with the name over the id.
 */
#include "app/settings/BlacklistTab.hpp"

#include "app/base/Preferences.hpp"
#include "app/icons/EntryIcons.hpp"
#include "app/services/AppServices.hpp"
#include "app/settings/ChooseAppsDialog.hpp"
#include "app/settings/SettingsForm.hpp"
#include "app/settings/SettingsIcons.hpp"
#include "app/widgets/PanelTheme.hpp"
#include "app/widgets/ToneLabel.hpp"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace hollowmere {

namespace {

// Each row keeps its application id under this role; the display text holds the name, which can
// change as installed applications are read.
constexpr int idRole = Qt::UserRole;

// A row: the application's icon, its name, and its id under it in small secondary text.
class IgnoredAppDelegate final : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Height is the two text lines plus one pixel, at least the icon side, plus vertical padding
    // on both sides; for example, with a name line of 17 and a caption line of 14 the text takes
    // 32, and the padding is added to the larger of 32 and px(20). Width 0 leaves the width to the
    // list.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        const QFontMetrics name(option.font);
        const QFontMetrics id(SettingsForm::caption(option.font));
        const int text = name.height() + 1 + id.height();
        return {0, std::max(text, PanelTheme::px(20)) + 2 * PanelTheme::px(5)};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& given,
               const QModelIndex& index) const override {
        // The given option is const, and it must be filled from the index before the style can
        // draw the selection and alternating background.
        QStyleOptionViewItem option = given;
        initStyleOption(&option, index);
        // The background (alternating, selected) as the style draws it, without the text.
        option.text.clear();
        // With the text and icon cleared, the style paints only the background, selection and
        // focus, and this method draws the rest itself.
        option.icon = QIcon();
        const QWidget* view = option.widget;
        QStyle* style = view ? view->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &option, painter, view);

        const bool selected = option.state & QStyle::State_Selected;
        // An inactive window uses the inactive colour group, so the text dims with the rest of the
        // list.
        const QPalette::ColorGroup group =
            option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
        const QColor primary =
            option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
        QColor secondary = primary;
        // The id line uses the same colour as the name at 62% opacity, so it follows both the
        // selected and the unselected colour.
        secondary.setAlphaF(0.62f);

        const int pad = PanelTheme::px(6);
        const int side = PanelTheme::px(20);
        const QRect area = option.rect.adjusted(pad, 0, -pad, 0);
        // The icon is centred vertically in the row, one pixel lower than the exact centre.
        const QRect iconRect(area.left(), area.center().y() - side / 2 + 1, side, side);
        index.data(Qt::DecorationRole).value<QIcon>().paint(painter, iconRect);

        const QFont nameFont = option.font;
        const QFont idFont = SettingsForm::caption(option.font);
        const QFontMetrics nameMetrics(nameFont);
        const QFontMetrics idMetrics(idFont);
        // The text starts after the icon plus a gap, and the two lines are centred as one block.
        const int textLeft = iconRect.right() + 1 + PanelTheme::px(8);
        const int textWidth = area.right() - textLeft;
        const int textHeight = nameMetrics.height() + 1 + idMetrics.height();
        int top = area.center().y() - textHeight / 2 + 1;
        // The font and pen changes are undone by restore(), so later painting with this painter is
        // not affected.
        painter->save();
        painter->setFont(nameFont);
        painter->setPen(primary);
        painter->drawText(QRect(textLeft, top, textWidth, nameMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(),
                                                 Qt::ElideRight, textWidth));
        top += nameMetrics.height() + 1;
        painter->setFont(idFont);
        painter->setPen(secondary);
        // The id is elided in the middle, so both the start and the end of a long id stay visible.
        painter->drawText(
            QRect(textLeft, top, textWidth, idMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
            idMetrics.elidedText(index.data(idRole).toString(), Qt::ElideMiddle, textWidth));
        painter->restore();
    }
};

} // namespace

BlacklistTab::BlacklistTab(AppServices& services, Preferences& prefs, EntryIcons& icons,
                           std::shared_ptr<const InstalledApps> apps, QWidget* parent)
    : QWidget(parent), services_(services), prefs_(prefs), apps_(std::move(apps)), icons_(icons),
      list_(new QListWidget), add_(new QToolButton), remove_(new QToolButton),
      menu_(new QMenu(this)) {
    auto* column = new QVBoxLayout(this);
    const int margin = PanelTheme::px(20);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(PanelTheme::px(10));
    auto* intro = new ToneLabel(tr("Hollowmere never records what you copy while "
                                   "one of these apps is in front."),
                                ToneLabel::Tone::secondary);
    intro->setWordWrap(true);
    column->addWidget(intro);

    // This note is added only when the desktop cannot tell which application is in front.
    if (!services_.recognisesApplications()) {
        auto* unknown = new ToneLabel(
            tr("Ignored apps cannot be recognised on this desktop: it does not tell which "
               "window is in front, so their copies are recorded. Password fields marked as "
               "concealed are still ignored."),
            ToneLabel::Tone::secondary);
        unknown->setObjectName("unrecognisedNote");
        unknown->setWordWrap(true);
        column->addWidget(unknown);
    }
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setAlternatingRowColors(true);
    list_->setItemDelegate(new IgnoredAppDelegate(list_));
    list_->setAccessibleName(tr("Ignored apps"));
    column->addWidget(list_, 1);
    // The Delete key removes the rows selected.
    auto* removeKey = new QAction(list_);
    removeKey->setShortcuts({QKeySequence::Delete, QKeySequence(Qt::Key_Backspace)});
    // WidgetShortcut makes Delete and Backspace act only while the list has focus, so these keys
    // typed elsewhere in the settings remove nothing.
    removeKey->setShortcutContext(Qt::WidgetShortcut);
    connect(removeKey, &QAction::triggered, this, &BlacklistTab::removeSelected);
    list_->addAction(removeKey);

    auto* row = new QHBoxLayout;
    row->setSpacing(PanelTheme::px(8));
    updateSymbols();
    add_->setToolTip(tr("Add an app"));
    add_->setAccessibleName(tr("Add"));
    remove_->setToolTip(tr("Remove the apps selected"));
    remove_->setAccessibleName(tr("Remove"));
    // Nothing is selected yet; the itemSelectionChanged connection below enables the button.
    remove_->setEnabled(false);
    auto* note = new ToneLabel(tr("Password fields marked as concealed are always "
                                  "ignored."),
                               ToneLabel::Tone::secondary);
    note->setFont(SettingsForm::caption(note->font()));
    note->setWordWrap(true);
    row->addWidget(add_);
    row->addWidget(remove_);
    row->addWidget(note, 1);
    column->addLayout(row);

    connect(add_, &QToolButton::clicked, this,
            [this] { addMenu()->popup(add_->mapToGlobal(QPoint(0, add_->height()))); });
    connect(remove_, &QToolButton::clicked, this, &BlacklistTab::removeSelected);
    connect(list_, &QListWidget::itemSelectionChanged, this,
            [this] { remove_->setEnabled(!list_->selectedItems().isEmpty()); });
    // Each change of the list, including those made by this tab, rebuilds the rows.
    connect(&prefs_, &Preferences::blacklistChanged, this, &BlacklistTab::showList);
    // Names and icons come as the installed applications are read.
    connect(&icons_, &EntryIcons::changed, this, &BlacklistTab::refreshNames);
    showList();
}

void BlacklistTab::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The add and remove symbols and the fallback app icon are drawn in palette colours, so a
    // palette change must draw them again.
    if (event->type() == QEvent::PaletteChange) {
        updateSymbols();
        refreshNames();
    }
}

void BlacklistTab::updateSymbols() {
    const QColor colour = palette().color(QPalette::ButtonText);
    add_->setIcon(SettingsIcons::icon(SettingsIcons::Symbol::add, colour));
    remove_->setIcon(SettingsIcons::icon(SettingsIcons::Symbol::remove, colour));
}

void BlacklistTab::showList() {
    // Rebuilding clears the selection, which is why the remove button is disabled again at the
    // end.
    list_->clear();
    for (const std::string& id : prefs_.blacklist()) {
        auto* item = new QListWidgetItem(list_);
        item->setData(idRole, QString::fromStdString(id));
    }
    refreshNames();
    remove_->setEnabled(false);
}

void BlacklistTab::refreshNames() {
    // Ids with no installed icon get a generic symbol, and ids with no known name show the id
    // itself.
    const QIcon unknown =
        SettingsIcons::icon(SettingsIcons::Symbol::app, palette().color(QPalette::Text));
    for (int row = 0; row < list_->count(); ++row) {
        QListWidgetItem* item = list_->item(row);
        const std::string id = item->data(idRole).toString().toStdString();
        const QIcon icon = icons_.appIcon(id);
        item->setIcon(icon.isNull() ? unknown : icon);
        item->setText(icons_.appName(id).value_or(QString::fromStdString(id)));
        item->setToolTip(QString::fromStdString(id));
    }
}

QMenu* BlacklistTab::addMenu() {
    // The same menu object is reused, so its old actions are cleared before the new ones are
    // added.
    menu_->clear();
    menu_->addAction(tr("Choose App\u2026"), this, &BlacklistTab::chooseApps);
    menu_->addSeparator();

    struct Offer {
        std::string id;
        QString title;
    };
    const std::vector<std::string>& ignored = prefs_.blacklist();
    // The set starts with the ids already ignored, so those are not offered, and an application
    // with several windows is offered once; windows with no app id are skipped.
    std::set<std::string> seen(ignored.begin(), ignored.end());
    std::vector<Offer> offers;
    for (const AppWindow& window : services_.applicationWindows()) {
        if (!window.appId || !seen.insert(*window.appId).second)
            continue;
        offers.push_back(
            {*window.appId,
             icons_.appName(*window.appId).value_or(QString::fromStdString(*window.appId))});
    }
    // By the name shown, in plain text order: many windows name no installed application, and
    // then their id is their name.
    std::stable_sort(offers.begin(), offers.end(),
                     [](const Offer& a, const Offer& b) { return a.title < b.title; });
    // The sort is stable, so offers with the same title keep the window manager's order.
    for (const Offer& offer : offers) {
        QAction* action =
            menu_->addAction(offer.title, this, [this, id = offer.id] { ignore({id}); });
        action->setIcon(icons_.appIcon(offer.id));
        action->setToolTip(QString::fromStdString(offer.id));
    }
    return menu_;
}

void BlacklistTab::ignore(const std::vector<std::string>& ids) {
    // New ids are appended in order; empty ids and ids already present, including repeats within
    // ids, are skipped.
    std::vector<std::string> list = prefs_.blacklist();
    const std::size_t before = list.size();
    for (const std::string& id : ids)
        if (!id.empty() && std::find(list.begin(), list.end(), id) == list.end())
            list.push_back(id);
    // Preferences are written only when something was added, so choosing an app that is already
    // ignored does not emit blacklistChanged.
    if (list.size() != before)
        prefs_.setBlacklist(std::move(list));
}

void BlacklistTab::removeSelected() {
    // Ids are collected before the list is changed, because setBlacklist() rebuilds the rows and
    // drops the selected items.
    std::set<std::string> selected;
    for (const QListWidgetItem* item : list_->selectedItems())
        selected.insert(item->data(idRole).toString().toStdString());
    if (selected.empty())
        return;
    std::vector<std::string> list = prefs_.blacklist();
    std::erase_if(list, [&](const std::string& id) { return selected.count(id) > 0; });
    prefs_.setBlacklist(std::move(list));
}

void BlacklistTab::chooseApps() {
    // The dialog starts from the current list; WA_DeleteOnClose frees it once it closes, and
    // open() returns at once while WindowModal blocks only the settings window.
    auto* dialog = new ChooseAppsDialog(prefs_.blacklist(), apps_, window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // The chosen ids go through ignore(), which drops those already present.
    connect(dialog, &QDialog::accepted, this, [this, dialog] { ignore(dialog->chosen()); });
    dialog->open();
}

} // namespace hollowmere
