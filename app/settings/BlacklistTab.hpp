#pragma once

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QListWidget;
class QMenu;
class QToolButton;

namespace hollowmere {

class AppServices;
class EntryIcons;
class InstalledApps;
class Preferences;

// The Ignored Apps tab: the applications whose copies are never recorded, one row each with
// its icon, name and id; an add menu offering the applications with a window on the desktop
// and a dialog of every installed one; a remove button for the rows selected.
class BlacklistTab : public QWidget {
    Q_OBJECT

  public:
    // `apps` lists the installed applications to choose from.
    BlacklistTab(AppServices& services, Preferences& prefs, EntryIcons& icons,
                 std::shared_ptr<const InstalledApps> apps, QWidget* parent = nullptr);

    QListWidget* list() const { return list_; }
    QToolButton* addButton() const { return add_; }
    QToolButton* removeButton() const { return remove_; }
    // The add menu, filled afresh from the windows on the desktop: "Choose App…", then each
    // application not yet ignored, by name.
    QMenu* addMenu();

    // Appends the ids not in the list yet, in the order given.
    void ignore(const std::vector<std::string>& ids);
    // Removes the rows selected, keeping the order of the others.
    void removeSelected();
    // Opens the dialog of installed applications.
    void chooseApps();

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void showList();
    void updateSymbols();
    void refreshNames();

    AppServices& services_;
    Preferences& prefs_;
    std::shared_ptr<const InstalledApps> apps_;
    EntryIcons& icons_;
    QListWidget* list_;
    QToolButton* add_;
    QToolButton* remove_;
    QMenu* menu_;
};

} // namespace hollowmere
