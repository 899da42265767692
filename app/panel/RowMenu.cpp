/*
 * Builds the context menu of a panel row and maps a chosen item back to its key command. Each item
 * is tagged by add with a dynamic property holding the command kind, which kindOf reads back;
 * items the row's facts do not allow stay in the menu but disabled.
 */
#include "app/panel/RowMenu.hpp"

#include "app/base/KeyText.hpp"

#include <QAction>
#include <QCoreApplication>
#include <QIcon>
#include <QMenu>

namespace hollowmere::RowMenu {

namespace {

using Kind = PanelKeys::Command::Kind;

// Gives tr the RowMenu translation context for the menu's strings.
struct Texts {
    Q_DECLARE_TR_FUNCTIONS(RowMenu)
};

const char* const kindProperty = "hollowmereKeyCommand";

QAction* add(QMenu& menu, const char* iconName, const QString& text, const char* key, Kind kind,
             bool enabled = true) {
    // The key after a tab: the menu lays it out as a shortcut, and no shortcut is bound, so
    // the panel's own key handling stays the only one acting.
    QAction* action = menu.addAction(QIcon::fromTheme(QString::fromLatin1(iconName)),
                                     text + QLatin1Char('\t') + keyText(key));
    // Stored as an int, the form kindOf casts back.
    action->setProperty(kindProperty, static_cast<int>(kind));
    action->setEnabled(enabled);
    return action;
}

} // namespace

QMenu* build(const Facts& facts, QWidget* parent) {
    auto* menu = new QMenu(parent);
    add(*menu, "edit-paste", Texts::tr("Paste"), "Enter", Kind::paste);
    add(*menu, "edit-paste", Texts::tr("Paste as Plain Text"), "Shift+Enter", Kind::pastePlain,
        facts.isText);
    add(*menu, "edit-copy", Texts::tr("Copy"), "Ctrl+C", Kind::copy);
    // One item toggles: its text follows whether the row is pinned now.
    add(*menu, "window-pin", facts.pinned ? Texts::tr("Unpin") : Texts::tr("Pin"), "Ctrl+Shift+P",
        Kind::togglePin);
    menu->addSeparator();
    add(*menu, "document-open", Texts::tr("Open"), "Ctrl+O", Kind::open, facts.canOpen);
    add(*menu, "system-file-manager", Texts::tr("Show in File Manager"), "Ctrl+Shift+F",
        Kind::reveal, facts.isFile);
    menu->addSeparator();
    add(*menu, "edit-delete", Texts::tr("Delete"), "Shift+Del", Kind::deleteEntry);
    return menu;
}

PanelKeys::Command::Kind kindOf(const QAction& action) {
    const QVariant kind = action.property(kindProperty);
    // An action without the property, such as one added elsewhere, yields none.
    return kind.isValid() ? static_cast<Kind>(kind.toInt()) : Kind::none;
}

} // namespace hollowmere::RowMenu
