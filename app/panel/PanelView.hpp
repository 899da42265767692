#pragma once

#include <QWidget>

#include <filesystem>

class QListView;

namespace hollowmere {

class EntryIcons;
class PanelFooter;
class PanelListModel;
class PanelViewModel;
class Preferences;
class PreviewPane;
class RowDelegate;
class ToneLabel;
class Workspace;

// Everything under the search field: the list of entries on the left, the preview of the
// selected one on the right, the key hints at the foot. It shows the view model and hands
// clicks back to it; double-clicking a row asks for that row to be pasted.
class PanelView final : public QWidget {
    Q_OBJECT

  public:
    static constexpr int listWidth = 330;

    PanelView(PanelViewModel& model, Preferences& prefs, EntryIcons& icons, Workspace* workspace,
              QWidget* parent = nullptr);

    QListView* list() const { return list_; }
    PreviewPane* previewPane() const { return preview_; }
    PanelFooter* footer() const { return footer_; }
    ToneLabel* emptyText() const { return empty_; }
    double scale() const { return scale_; }

  signals:
    // Paste the row at this index.
    void activated(int index);
    void revealRequested(const std::filesystem::path& path);
    // A right-click on a row (now selected) asks for its menu at this global position.
    void rowMenuRequested(const QPoint& where);

  private:
    void applyScale();
    void updateEmptyText();
    void followSelection();
    // Puts the view's current, selected row on the model's selection.
    void syncCurrentRow();

    PanelViewModel& model_;
    Preferences& prefs_;
    double scale_ = 1.0;
    PanelListModel* listModel_;
    RowDelegate* delegate_;
    QListView* list_;
    ToneLabel* empty_;
    PreviewPane* preview_;
    PanelFooter* footer_;
    std::int64_t shownSelection_ = -1;
};

} // namespace hollowmere
