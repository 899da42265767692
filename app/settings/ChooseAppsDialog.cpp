/*
 * Lets the user pick installed applications to ignore. The constructor shows a disabled "Loading…"
 * row and starts a thread-pool task that reads the desktop entries. When the watcher reports that
 * the future has finished, fill replaces the list with the displayable entries sorted by name and
 * disables those already ignored. filter hides the rows that do not match the search, and chosen
 * returns the ids of the rows that are selected and visible. Until fill runs, loaded_ is false and
 * filter does nothing, so a search typed during loading never hides the placeholder.
 */
#include "app/settings/ChooseAppsDialog.hpp"

#include "app/icons/AppLookups.hpp"
#include "app/settings/SettingsIcons.hpp"
#include "app/widgets/PanelTheme.hpp"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPromise>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>

namespace hollowmere {

namespace {

// Item data role holding each row's desktop entry id, which filter searches and chosen returns.
constexpr int idRole = Qt::UserRole;

} // namespace

ChooseAppsDialog::ChooseAppsDialog(std::vector<std::string> ignored,
                                   std::shared_ptr<const InstalledApps> apps, QWidget* parent)
    : QDialog(parent), ignored_(std::move(ignored)), search_(new QLineEdit(this)),
      list_(new QListWidget(this)) {
    setWindowTitle(tr("Choose Apps to Ignore"));
    resize(PanelTheme::px(420), PanelTheme::px(460));
    auto* column = new QVBoxLayout(this);
    search_->setPlaceholderText(tr("Search"));
    search_->setClearButtonEnabled(true);
    column->addWidget(search_);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setIconSize(QSize(PanelTheme::px(24), PanelTheme::px(24)));
    list_->setUniformItemSizes(true);
    list_->addItem(tr("Loading\u2026"));
    // With no flags the placeholder can be neither selected nor activated, so Ignore stays
    // disabled until real rows exist.
    list_->item(0)->setFlags(Qt::NoItemFlags);
    column->addWidget(list_, 1);
    auto* buttons = new QDialogButtonBox(this);
    ignore_ = buttons->addButton(tr("Ignore"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    ignore_->setEnabled(false);
    ignore_->setDefault(true);
    column->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(search_, &QLineEdit::textChanged, this, &ChooseAppsDialog::filter);
    connect(list_, &QListWidget::itemSelectionChanged, this,
            [this] { ignore_->setEnabled(!list_->selectedItems().isEmpty()); });
    connect(list_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        // Activation by double-click or Enter accepts only on selectable rows, so the placeholder
        // and rows already ignored do nothing.
        if (item->flags() & Qt::ItemIsSelectable)
            accept();
    });

    // Hundreds of files: read off the GUI thread; a dialog closed first drops the answer.
    connect(&reading_, &QFutureWatcherBase::finished, this, [this] {
        // Only a future that holds a result fills the list; otherwise the Loading row stays.
        if (reading_.future().resultCount() > 0)
            fill(reading_.future().result());
    });
    // The promise is shared by this dialog's future and the task, so the task can outlive the
    // dialog. Moving apps into the capture keeps the installed-apps object alive while it is read.
    // The locales are fetched here, on the GUI thread, when the lambda is made.
    auto promise = std::make_shared<QPromise<std::vector<DesktopEntry>>>();
    reading_.setFuture(promise->future());
    QThreadPool::globalInstance()->start(
        [promise, apps = std::move(apps), locales = AppLookups::entryLocales()] {
            promise->start();
            promise->addResult(apps->entries(locales));
            promise->finish();
        });
}

// Disconnecting the watcher from this dialog at the start of destruction keeps its finished signal
// from reaching fill while members are being torn down.
ChooseAppsDialog::~ChooseAppsDialog() {
    reading_.disconnect(this);
}

void ChooseAppsDialog::fill(std::vector<DesktopEntry> entries) {
    // Entries flagged noDisplay are dropped before sorting and never shown.
    std::erase_if(entries, [](const DesktopEntry& entry) { return entry.noDisplay; });
    const auto shown = [](const DesktopEntry& entry) {
        return QString::fromStdString(entry.name.empty() ? entry.id : entry.name);
    };
    std::sort(entries.begin(), entries.end(), [&](const DesktopEntry& a, const DesktopEntry& b) {
        const int order = QString::localeAwareCompare(shown(a), shown(b));
        // Names that compare equal in the locale fall back to the id, so the order is total; two
        // entries both named "Terminal" are ordered by their ids.
        return order != 0 ? order < 0 : a.id < b.id;
    });
    // Clearing also removes the Loading row.
    list_->clear();
    const QIcon unknown =
        SettingsIcons::icon(SettingsIcons::Symbol::app, palette().color(QPalette::Text));
    for (const DesktopEntry& entry : entries) {
        QIcon icon = AppLookups::iconNamed(entry.icon);
        if (icon.isNull())
            icon = unknown;
        auto* item = new QListWidgetItem(icon, shown(entry), list_);
        item->setData(idRole, QString::fromStdString(entry.id));
        item->setToolTip(QString::fromStdString(entry.id));
        // Ids already ignored stay listed but have no flags: they cannot be selected, so chosen
        // never returns them.
        if (std::find(ignored_.begin(), ignored_.end(), entry.id) != ignored_.end()) {
            item->setFlags(Qt::NoItemFlags);
            item->setToolTip(QString::fromStdString(entry.id) + " \u2014 already ignored");
        }
    }
    loaded_ = true;
    // This applies any search typed while loading, which filter ignored until loaded_ was set.
    filter();
    emit loaded();
}

void ChooseAppsDialog::filter() {
    if (!loaded_)
        return;
    const QString wanted = search_->text().trimmed();
    for (int row = 0; row < list_->count(); ++row) {
        QListWidgetItem* item = list_->item(row);
        const bool matches = wanted.isEmpty() ||
                             item->text().contains(wanted, Qt::CaseInsensitive) ||
                             item->data(idRole).toString().contains(wanted, Qt::CaseInsensitive);
        item->setHidden(!matches);
        // What the search hides is not picked unseen.
        if (!matches)
            item->setSelected(false);
    }
}

std::vector<std::string> ChooseAppsDialog::chosen() const {
    std::vector<std::string> ids;
    for (int row = 0; row < list_->count(); ++row) {
        const QListWidgetItem* item = list_->item(row);
        // Hidden rows are skipped here as well as being deselected by filter.
        if (item->isSelected() && !item->isHidden())
            ids.push_back(item->data(idRole).toString().toStdString());
    }
    return ids;
}

} // namespace hollowmere
