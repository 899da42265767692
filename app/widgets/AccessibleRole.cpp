/*
 * Stores a role as a dynamic property on the widget and installs, on first use, an accessibility
 * factory that builds a RoleInterface for any widget carrying that property; every other object
 * gets no interface from this factory. alert() sends an Alert event for the widget.
 */
#include "app/widgets/AccessibleRole.hpp"

#include <QAccessibleWidget>
#include <QWidget>

namespace hollowmere::AccessibleRole {

namespace {

constexpr const char* roleProperty = "hollowmereAccessibleRole";

// A widget with a role of its own; a link or button among them offers the press action, which
// calls the widget's activate() slot.
class RoleInterface final : public QAccessibleWidget {
  public:
    RoleInterface(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        // Listed first, and only when pressable() holds.
        if (pressable())
            names.prepend(pressAction());
        return names;
    }

    void doAction(const QString& action) override {
        if (action == pressAction() && pressable())
            QMetaObject::invokeMethod(widget(), "activate", Qt::QueuedConnection);
        else
            QAccessibleWidget::doAction(action);
    }

  private:
    bool pressable() const {
        // Both the role and a no-argument activate() slot are needed; a button without that slot
        // offers no press action.
        return (role() == QAccessible::Link || role() == QAccessible::Button) &&
               widget()->metaObject()->indexOfSlot("activate()") >= 0;
    }
};

QAccessibleInterface* makeInterface(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    const QVariant role = widget->property(roleProperty);
    if (!role.isValid())
        return nullptr;
    return new RoleInterface(widget, static_cast<QAccessible::Role>(role.toInt()));
}

} // namespace

void set(QWidget* widget, QAccessible::Role role) {
    // A function-local static is initialised once, so repeated calls install the factory a single
    // time.
    static const bool installed = [] {
        QAccessible::installFactory(makeInterface);
        return true;
    }();
    (void)installed;
    // Stored as an int in the QVariant property; makeInterface casts it back to the role.
    widget->setProperty(roleProperty, static_cast<int>(role));
}

void alert(QWidget* widget) {
    QAccessibleEvent event(widget, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

} // namespace hollowmere::AccessibleRole
