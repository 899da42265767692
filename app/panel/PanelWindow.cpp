#include "app/panel/PanelWindow.hpp"

#include "app/panel/Divider.hpp"
#include "app/panel/PanelView.hpp"
#include "app/panel/SearchModeBadge.hpp"
#include "app/widgets/PanelIcons.hpp"
#include "app/widgets/PanelTheme.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSizeGrip>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace hollowmere {

namespace {

constexpr double cornerRadius = 10;

} // namespace

PanelWindow::PanelWindow(PanelViewModel& model, Preferences& prefs, EntryIcons& icons,
                         Workspace* workspace, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      searchIcon_(new QLabel(this)), field_(new QLineEdit(this)),
      badge_(new SearchModeBadge(model, this)),
      view_(new PanelView(model, prefs, icons, workspace, this)), grip_(new QSizeGrip(this)) {
    // An ARGB window, so that the tint can be see-through when a compositor runs. It has to be
    // chosen before the window is made.
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QStringLiteral("Hollowmere"));
    const double u = PanelTheme::unit();
    resize(qRound(defaultWidth * u), qRound(defaultHeight * u));
    setMinimumSize(qRound(minimumWidth * u), qRound(minimumHeight * u));

    field_->setPlaceholderText(tr(placeholder));
    field_->setFont(PanelTheme::font(18));
    field_->setFrame(false);
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    field_->setAccessibleName(tr("Search"));
    // The panel owns the whole keyboard while open; nothing else takes the focus.
    field_->setFocusPolicy(Qt::StrongFocus);

    auto* search = new QHBoxLayout;
    search_ = search;
    placeSearchRow();
    search->setSpacing(qRound(8 * u));
    searchIcon_->setFixedWidth(qRound(20 * u));
    searchIcon_->setAlignment(Qt::AlignCenter);
    search->addWidget(searchIcon_);
    search->addWidget(field_, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->addLayout(search);
    layout->addSpacing(qRound(12 * u));
    layout->addWidget(new Divider(Qt::Horizontal, this));
    layout->addWidget(view_, 1);

    grip_->setFixedSize(qRound(14 * u), qRound(14 * u));
    connect(badge_, &SearchModeBadge::clicked, field_, [this] { field_->setFocus(); });
    updateSearchIcon();
    placeOverlays();
}

void PanelWindow::setResizable(bool resizable) {
    if (resizable) {
        const double u = PanelTheme::unit();
        setMinimumSize(qRound(minimumWidth * u), qRound(minimumHeight * u));
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        setFixedSize(size());
    }
    grip_->setVisible(resizable);
}

void PanelWindow::placeSearchRow() {
    // The badge's room at the trailing end: a layout mirrors its widgets, not its margins.
    const double u = PanelTheme::unit();
    const int lead = qRound(16 * u);
    const int trail = qRound(64 * u);
    if (layoutDirection() == Qt::RightToLeft)
        search_->setContentsMargins(trail, lead, lead, 0);
    else
        search_->setContentsMargins(lead, lead, trail, 0);
}

void PanelWindow::updateSearchIcon() {
    const int side = PanelTheme::px(16);
    searchIcon_->setPixmap(PanelIcons::tinted(PanelIcons::Symbol::search, side,
                                              PanelTheme::secondaryText(palette()),
                                              devicePixelRatioF()));
}

void PanelWindow::setTint(bool compositing, double opacity, bool highContrast) {
    opacity_ = std::clamp(opacity, 0.0, 1.0);
    rounded_ = compositing;
    highContrast_ = highContrast;
    update();
}

double PanelWindow::tintAlpha() const {
    if (!rounded_ || highContrast_)
        return 1.0;
    // Follows the palette: a change of theme moves the floor.
    return std::max(opacity_, PanelTheme::legibleTintAlpha(palette()));
}

void PanelWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    QColor tint = palette().color(QPalette::Window);
    tint.setAlphaF(static_cast<float>(tintAlpha()));
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = rounded_ ? cornerRadius * PanelTheme::unit() : 0;
    painter.setBrush(tint);
    QColor edge = PanelTheme::primaryText(palette());
    edge.setAlphaF(PanelTheme::isDark(palette()) ? 0.28f : 0.22f);
    painter.setPen(QPen(edge, 1));
    painter.drawRoundedRect(frame, radius, radius);
}

void PanelWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange) {
        placeSearchRow();
        placeOverlays();
    }
    if (event->type() == QEvent::ActivationChange)
        emit(isActiveWindow() ? activated() : deactivated());
    if (event->type() == QEvent::PaletteChange) {
        updateSearchIcon();
        // Widgets with a style sheet keep the palette they were first polished with; polished
        // again, they follow a change of theme like the rest of the panel.
        for (QWidget* child : findChildren<QWidget*>())
            if (!child->styleSheet().isEmpty())
                child->setStyleSheet(child->styleSheet());
    }
}

void PanelWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeOverlays();
}

void PanelWindow::placeOverlays() {
    const double u = PanelTheme::unit();
    // The badge's top is 11 above the field's middle, its right 16 from the window's.
    const int fieldMiddle = field_->geometry().center().y();
    const int top = std::max(1, fieldMiddle - qRound(11 * u));
    // Both sit at the trailing end: on the left for a right-to-left language.
    const auto trailing = [this](int fromEnd, int w) {
        return layoutDirection() == Qt::RightToLeft ? fromEnd : width() - fromEnd - w;
    };
    badge_->move(trailing(qRound(16 * u), badge_->width()), top);
    badge_->raise();
    grip_->move(trailing(1, grip_->width()), height() - grip_->height() - 1);
    grip_->raise();
}

void PanelWindow::mousePressEvent(QMouseEvent* event) {
    // Dragging the panel's background moves it.
    if (event->button() == Qt::LeftButton && windowHandle())
        windowHandle()->startSystemMove();
    QWidget::mousePressEvent(event);
}

} // namespace hollowmere
