/*
 * Paints a line over the whole widget in the theme's divider colour. The constructor fixes the
 * thin side to one pixel according to the orientation.
 */
#include "app/panel/Divider.hpp"

#include "app/widgets/PanelTheme.hpp"

#include <QPainter>

namespace hollowmere {

Divider::Divider(Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent), orientation_(orientation) {
    if (orientation == Qt::Horizontal)
        setFixedHeight(1);
    else
        setFixedWidth(1);
}

void Divider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), PanelTheme::divider(palette()));
}

} // namespace hollowmere
