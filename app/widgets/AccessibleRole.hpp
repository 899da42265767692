#pragma once

#include <QAccessible>

class QWidget;

namespace hollowmere::AccessibleRole {

// Gives a widget that paints its own content the accessible role of what it shows (a status
// bar, a static text, an alert), so that a screen reader treats it as such rather than as a
// bare pane. Its text is its accessibleName(); set that whenever what it shows changes.
void set(QWidget* widget, QAccessible::Role role);

// Tells the screen reader to speak `widget`'s text now, as an alert: for an error that appears
// where the user is not looking.
void alert(QWidget* widget);

} // namespace hollowmere::AccessibleRole
