#pragma once

#include "app/platform/InstalledApps.hpp"

#include <QDialog>
#include <QFutureWatcher>

#include <memory>
#include <string>
#include <vector>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace hollowmere {

// Picks installed applications to ignore: every application of the desktop's menus (its
// desktop entries) with its name and icon, a search field, several at a time. Those already
// ignored are shown but cannot be picked again. The entries are read in the background.
class ChooseAppsDialog : public QDialog {
    Q_OBJECT

  public:
    ChooseAppsDialog(std::vector<std::string> ignored, std::shared_ptr<const InstalledApps> apps,
                     QWidget* parent = nullptr);
    ~ChooseAppsDialog() override;

    // The ids picked, in the list's order.
    std::vector<std::string> chosen() const;

    bool isLoaded() const { return loaded_; }
    QLineEdit* search() const { return search_; }
    QListWidget* list() const { return list_; }
    QPushButton* ignoreButton() const { return ignore_; }

  signals:
    void loaded();

  private:
    void fill(std::vector<DesktopEntry> entries);
    void filter();

    std::vector<std::string> ignored_;
    QLineEdit* search_;
    QListWidget* list_;
    QPushButton* ignore_;
    QFutureWatcher<std::vector<DesktopEntry>> reading_;
    bool loaded_ = false;
};

} // namespace hollowmere
