#pragma once

#include <QAbstractListModel>

namespace hollowmere {

class PanelViewModel;

// The view model's rows for a QListView: it only relays the row changes, so the view repaints
// what changed. The delegate reads the entries from the view model itself.
class PanelListModel final : public QAbstractListModel {
    Q_OBJECT

  public:
    explicit PanelListModel(PanelViewModel& model, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    PanelViewModel& viewModel() const { return model_; }

  private:
    PanelViewModel& model_;
    // Follows the view model's rows, changed between the begin and end notifications.
    int count_ = 0;
};

} // namespace hollowmere
