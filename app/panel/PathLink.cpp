/*
 * Draws a file path as an underlined link cut in the middle to fit the widget's width, with a
 * plain note after it when the path no longer exists. A left click, Enter, Return or Space turns
 * into revealRequested. setPath stores the path, whether it exists and the scale, then asks for a
 * new layout and a repaint. sizeHint, minimumSizeHint and paintEvent all read those fields through
 * linkFont, so they always agree on the font. The hint asks for the whole path plus the note, but
 * the minimum width of zero lets the layout squeeze the link and leaves the cutting to paintEvent.
 */
#include "app/panel/PathLink.hpp"

#include "app/panel/PanelTexts.hpp"
#include "app/widgets/AccessibleRole.hpp"
#include "app/widgets/PanelTheme.hpp"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace hollowmere {

PathLink::PathLink(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
    // Focusable (a screen reader's focus, Enter to open), but a click leaves the focus in the
    // search field, which keeps the panel's keys.
    setFocusPolicy(Qt::TabFocus);
    AccessibleRole::set(this, QAccessible::Link);
    // Ignored horizontally, so the width comes from the layout rather than the hint and the path
    // is elided to whatever is left; the height stays at one line.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void PathLink::setPath(const std::filesystem::path& path, bool exists, double scale) {
    path_ = path;
    exists_ = exists;
    scale_ = scale;
    setToolTip(PanelTexts::pathTooltip(exists));
    setAccessibleName(QString::fromStdString(path.string()));
    // The hint depends on the path and the scale, so the layout is told before the repaint.
    updateGeometry();
    update();
}

QFont PathLink::linkFont() const {
    QFont font = PanelTheme::font(11.5, scale_);
    font.setUnderline(true);
    return font;
}

QSize PathLink::sizeHint() const {
    const QFontMetrics metrics(linkFont());
    // The hint counts the note's width whether or not the note is shown, measured in the
    // underlined link font.
    return {metrics.horizontalAdvance(QString::fromStdString(path_.string())) +
                metrics.horizontalAdvance(PanelTexts::notFoundNote()) + 8,
            metrics.height()};
}

QSize PathLink::minimumSizeHint() const {
    return {0, QFontMetrics(linkFont()).height()};
}

void PathLink::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QFont font = linkFont();
    const QFontMetrics metrics(font);
    QFont plain = font;
    plain.setUnderline(false);
    const QString note = exists_ ? QString() : PanelTexts::notFoundNote();
    // Space for the note is set aside first and the path is cut to the rest; e.g. a 300-pixel
    // widget with a 60-pixel note leaves 236 pixels for the path (300 − 60 − 4).
    const int noteWidth = note.isEmpty() ? 0 : QFontMetrics(plain).horizontalAdvance(note) + 4;
    const QString text = metrics.elidedText(QString::fromStdString(path_.string()), Qt::ElideMiddle,
                                            std::max(0, width() - noteWidth));
    painter.setFont(font);
    painter.setPen(palette().color(QPalette::Link));
    painter.drawText(rect(), Qt::AlignLeading | Qt::AlignVCenter, text);
    if (!note.isEmpty()) {
        painter.setFont(plain);
        painter.setPen(PanelTheme::secondaryText(palette()));
        // The note starts 4 pixels after the drawn, possibly cut, path, placed in left-to-right
        // terms; visualRect flips it for right-to-left layouts.
        const QRect after = rect().adjusted(metrics.horizontalAdvance(text) + 4, 0, 0, 0);
        painter.drawText(QStyle::visualRect(layoutDirection(), rect(), after),
                         Qt::AlignLeading | Qt::AlignVCenter, note);
    }
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        // The focus frame hugs the drawn path only, 2 pixels wider, and never reaches past the
        // widget's edge.
        const int textWidth = std::min(width(), metrics.horizontalAdvance(text) + 2);
        focus.rect = QStyle::visualRect(layoutDirection(), rect(), QRect(0, 0, textWidth, height()));
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

void PathLink::activate() {
    // An empty path, as before any setPath, asks for nothing.
    if (!path_.empty())
        emit revealRequested(path_);
}

void PathLink::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        activate();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void PathLink::mouseReleaseEvent(QMouseEvent* event) {
    // Only a release inside the widget counts, so dragging off after pressing cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit revealRequested(path_);
}

} // namespace hollowmere
