#pragma once

#include "app/panel/PanelKeys.hpp"

#include <QPointer>

class QAction;
class QMenu;
class QWidget;

// The context menu of a panel row: the row's commands, each naming the key that does the same.
// The keys stay the panel's: the menu only shows them, and a chosen item runs the key's command.
namespace hollowmere::RowMenu {

// What the selected row allows.
struct Facts {
    bool isText = false;
    bool pinned = false;
    bool canOpen = false;
    bool isFile = false;
};

// A popup menu owned by `parent`, deleted with it (or when the caller lets it go).
QMenu* build(const Facts& facts, QWidget* parent);
// The key command an item of a built menu stands for; none for anything else.
PanelKeys::Command::Kind kindOf(const QAction& action);

} // namespace hollowmere::RowMenu
