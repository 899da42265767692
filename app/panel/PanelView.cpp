/*
 * Builds everything under the search field: a fixed-width list drawn by a row delegate over a list
 * model, a vertical divider, the preview pane, a horizontal divider and the footer. Clicks and
 * right-clicks on rows go back to the view model through setSelectedIndex, and the view only
 * reacts to the model's signals. Those keep the list's current row, its scroll position, the
 * empty-list label and the preview in step. The text-size preference sets one scale that the
 * delegate and the preview share. shownSelection_ remembers the row last painted as selected, so
 * that a selection change repaints both the old row and the new one.
 */
#include "app/panel/PanelView.hpp"

#include "app/base/Preferences.hpp"
#include "app/icons/EntryIcons.hpp"
#include "app/panel/Divider.hpp"
#include "app/panel/PanelFooter.hpp"
#include "app/panel/PanelListModel.hpp"
#include "app/panel/PanelTexts.hpp"
#include "app/panel/PanelViewModel.hpp"
#include "app/panel/PreviewPane.hpp"
#include "app/panel/RowDelegate.hpp"
#include "app/widgets/PanelTheme.hpp"
#include "app/widgets/ToneLabel.hpp"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QListView>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace hollowmere {

namespace {

// A list view whose rows keep a margin from its edges.
class MarginListView final : public QListView {
  public:
    // setViewportMargins is protected in QAbstractScrollArea; this subclass only makes it callable
    // from PanelView.
    explicit MarginListView(QWidget* parent) : QListView(parent) {}
    using QListView::setViewportMargins;
};

} // namespace

// Every child is parented to this widget or to list_, so Qt deletes them with it. empty_ is a
// child of list_, so it is drawn over the list area and is positioned in the list's coordinates.
PanelView::PanelView(PanelViewModel& model, Preferences& prefs, EntryIcons& icons,
                     Workspace* workspace, QWidget* parent)
    : QWidget(parent), model_(model), prefs_(prefs), listModel_(new PanelListModel(model, this)),
      delegate_(new RowDelegate(model, icons, this)), list_(new MarginListView(this)),
      empty_(new ToneLabel(ToneLabel::Tone::secondary, list_)),
      preview_(new PreviewPane(prefs, icons, workspace, this)),
      footer_(new PanelFooter(model, this)) {
    list_->setModel(listModel_);
    list_->setItemDelegate(delegate_);
    // One height for every row: laying out thousands of rows stays instant.
    list_->setUniformItemSizes(true);
    // The view's selection follows the model's, so that the accessibility layer announces the
    // row Enter pastes; the search field keeps the focus and the keys.
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // With no focus the list never takes the arrow keys or Enter, which stay with the search
    // field.
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setMouseTracking(false);
    list_->viewport()->setAutoFillBackground(false);
    list_->setAutoFillBackground(false);
    // A transparent list and viewport let the panel's own background show behind the rows.
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // The width scales with the theme unit: a unit of 1.5 gives round(330 × 1.5) = 495 pixels.
    list_->setFixedWidth(qRound(listWidth * PanelTheme::unit()));
    const int margin = qRound(6 * PanelTheme::unit());
    // The cast holds because list_ was constructed as a MarginListView just above.
    static_cast<MarginListView*>(list_)->setViewportMargins(margin, margin, margin, margin);
    empty_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    empty_->setTextFormat(Qt::PlainText);
    // Clicks pass through the empty label to the list beneath it.
    empty_->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    top->addWidget(list_);
    top->addWidget(new Divider(Qt::Vertical, this));
    // The stretch factor of 1 gives the preview all the width the fixed-width list leaves.
    top->addWidget(preview_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The top row takes all spare height; the footer keeps its own size hint.
    layout->addLayout(top, 1);
    layout->addWidget(new Divider(Qt::Horizontal, this));
    layout->addWidget(footer_);

    // The model records the choice, and its selectedIndexChanged then moves the view's selection
    // through followSelection.
    connect(list_, &QListView::clicked, this,
            [this](const QModelIndex& index) { model_.setSelectedIndex(index.row()); });
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list_, &QListView::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = list_->indexAt(at);
        // A right-click below the last row has no index and opens no menu.
        if (!index.isValid())
            return;
        // The row is selected before the signal, so the menu acts on the row that was clicked.
        model_.setSelectedIndex(index.row());
        // The context-menu position arrives in viewport coordinates, so it is mapped from the
        // viewport rather than from the list.
        emit rowMenuRequested(list_->viewport()->mapToGlobal(at));
    });
    connect(list_, &QListView::doubleClicked, this,
            [this](const QModelIndex& index) { emit activated(index.row()); });
    connect(&model_, &PanelViewModel::selectedIndexChanged, this, &PanelView::followSelection);
    connect(&model_, &PanelViewModel::rowsChanged, this, &PanelView::updateEmptyText);
    // A model reset clears the view's selection: it is put back on the model's row.
    connect(&model_, &PanelViewModel::rowsChanged, this, &PanelView::syncCurrentRow);
    connect(&model_, &PanelViewModel::pendingChanged, this, &PanelView::updateEmptyText);
    connect(&model_, &PanelViewModel::queryChanged, this, &PanelView::updateEmptyText);
    // The model raises this after a first page that does not keep its selected entry. An empty
    // list has nothing to scroll.
    connect(&model_, &PanelViewModel::listResetChanged, this, [this] {
        if (model_.rows().empty())
            return;
        list_->scrollToTop();
        // Once more after the new rows are laid out.
        QTimer::singleShot(0, list_, [list = list_] { list->scrollToTop(); });
    });
    connect(&model_, &PanelViewModel::previewChanged, this,
            [this] { preview_->setPreview(model_.preview(), scale_); });
    // Icons that finish loading later repaint the rows already shown.
    connect(&icons, &EntryIcons::changed, list_->viewport(), qOverload<>(&QWidget::update));
    connect(&prefs_, &Preferences::textSizeChanged, this, &PanelView::applyScale);
    connect(preview_, &PreviewPane::revealRequested, this, &PanelView::revealRequested);
    // The scale is set before the first paint, and the empty label starts right for the model's
    // current state.
    applyScale();
    updateEmptyText();
}

// The delegate's uniform row height depends on the scale, so the items are laid out again. The
// preview is rebuilt at the new size.
void PanelView::applyScale() {
    scale_ = Preferences::scale(prefs_.textSize());
    delegate_->setScale(scale_);
    list_->doItemsLayout();
    preview_->setPreview(model_.preview(), scale_);
}

void PanelView::updateEmptyText() {
    // While the first page of a reset is pending the list is empty, and the label stays hidden so
    // that "no results" does not flash.
    const bool show = model_.rows().empty() && !model_.pending();
    empty_->setVisible(show);
    if (!show)
        return;
    empty_->setFont(PanelTheme::font(13));
    empty_->setText(PanelTexts::emptyListText(model_.query(), model_.activeFilterLabel()));
    const int top = qRound(40 * PanelTheme::unit());
    // The label spans the list's width and sits 40 units below its top.
    empty_->setGeometry(0, top, list_->width(), empty_->sizeHint().height());
}

void PanelView::followSelection() {
    // Repaint the row left and the row chosen; scroll just enough to show the new one.
    const auto repaintRow = [this](std::int64_t row) {
        // The row may be gone after a reset or a deletion, and shownSelection_ starts at -1.
        if (row >= 0 && row < listModel_->rowCount())
            list_->update(listModel_->index(static_cast<int>(row)));
    };
    repaintRow(shownSelection_);
    shownSelection_ = model_.selectedIndex();
    repaintRow(shownSelection_);
    syncCurrentRow();
    // EnsureVisible scrolls only when the row is off screen, and then only as far as needed.
    if (shownSelection_ >= 0 && shownSelection_ < listModel_->rowCount())
        list_->scrollTo(listModel_->index(static_cast<int>(shownSelection_)),
                        QAbstractItemView::EnsureVisible);
}

void PanelView::syncCurrentRow() {
    const std::int64_t row = model_.selectedIndex();
    QItemSelectionModel* selection = list_->selectionModel();
    // An out-of-range model selection, such as index 0 in an empty list, leaves the view with
    // nothing selected.
    if (row < 0 || row >= listModel_->rowCount()) {
        selection->clear();
        return;
    }
    const QModelIndex index = listModel_->index(static_cast<int>(row));
    // The view is only touched when it differs, so repeated calls do not raise selection signals
    // again.
    if (selection->currentIndex() != index || !selection->isSelected(index))
        selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

} // namespace hollowmere
