/*
 * Builds the settings window. The brand header runs edge to edge at the top, with a margin-padded
 * tab widget under it: General and Storage are wrapped in scroll areas, while Ignored Apps is
 * added as it is. The constructor creates the three tabs, ties form labels across all of them once
 * they exist, fixes the window's size and installs the close shortcuts. Tab icons are drawn in the
 * palette's text colour, so they are made at construction and again on each palette change.
 */
#include "app/settings/SettingsView.hpp"

#include "app/base/AppIcon.hpp"
#include "app/services/AppModel.hpp"
#include "app/settings/BlacklistTab.hpp"
#include "app/settings/BrandHeader.hpp"
#include "app/settings/GeneralTab.hpp"
#include "app/settings/SettingsForm.hpp"
#include "app/settings/SettingsIcons.hpp"
#include "app/settings/StorageTab.hpp"
#include "app/widgets/PanelTheme.hpp"

#include <QAction>
#include <QEvent>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace hollowmere {

namespace {

// A tab's page scrolls when the user's font makes it taller than the window.
QScrollArea* scrolling(QWidget* page) {
    // The area takes the page as its widget; being resizable, the page is stretched to the
    // viewport's width, and with the horizontal bar off only vertical scrolling remains.
    auto* area = new QScrollArea;
    area->setWidget(page);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page shows the tab's own background, not the scroll area's base colour.
    area->viewport()->setAutoFillBackground(false);
    page->setAutoFillBackground(false);
    return area;
}

} // namespace

SettingsView::SettingsView(AppModel& model, AppServices& services, HotkeyCenter& hotkeys,
                           Preferences& prefs, EntryIcons& icons, const KeyboardLayout& layout,
                           std::shared_ptr<const InstalledApps> apps, QWidget* parent)
    : QWidget(parent), tabs_(new QTabWidget),
      general_(new GeneralTab(model, services, hotkeys, prefs, layout)),
      ignoredApps_(new BlacklistTab(services, prefs, icons, std::move(apps))),
      storage_(new StorageTab(model, prefs)) {
    setWindowTitle(tr("Hollowmere Settings"));
    setWindowIcon(AppIcon::icon());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new BrandHeader);
    // Only the tabs get a margin; the outer column has none, so the header reaches the window's
    // edges.
    auto* body = new QVBoxLayout;
    const int margin = PanelTheme::px(10);
    body->setContentsMargins(margin, margin, margin, margin);
    tabs_->setDocumentMode(false);
    tabs_->addTab(scrolling(general_), tr("General"));
    tabs_->addTab(ignoredApps_, tr("Ignored Apps"));
    tabs_->addTab(scrolling(storage_), tr("Storage"));
    body->addWidget(tabs_);
    // Stretch 1: the tabs take all the height the header leaves.
    column->addLayout(body, 1);
    updateTabIcons();
    // Runs after every tab is added, so findChildren reaches the forms of all three.
    SettingsForm::tieLabels(this);

    // The design's size, larger with a larger desktop font (a smaller one does not shrink it).
    const double scale = std::max(1.0, PanelTheme::unit());
    // With a unit of 1.25 the window is 650×625; with 0.9 it stays 520×500. The size is fixed, so
    // the user cannot enlarge the window, and tall pages rely on their scroll areas instead.
    setFixedSize(static_cast<int>(520 * scale), static_cast<int>(500 * scale));

    auto* close = new QAction(this);
    close->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(QKeySequence::Close),
                         QKeySequence(Qt::CTRL | Qt::Key_W)});
    // A window shortcut fires whichever widget inside the window has the focus.
    close->setShortcutContext(Qt::WindowShortcut);
    connect(close, &QAction::triggered, this, &QWidget::close);
    addAction(close);
}

void SettingsView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        updateTabIcons();
}

void SettingsView::updateTabIcons() {
    const QColor colour = palette().color(QPalette::WindowText);
    // The indexes 0, 1 and 2 must follow the addTab order in the constructor.
    tabs_->setTabIcon(0, SettingsIcons::icon(SettingsIcons::Symbol::general, colour));
    tabs_->setTabIcon(1, SettingsIcons::icon(SettingsIcons::Symbol::ignored, colour));
    tabs_->setTabIcon(2, SettingsIcons::icon(SettingsIcons::Symbol::storage, colour));
}

} // namespace hollowmere
