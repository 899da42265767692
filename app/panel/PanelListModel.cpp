#include "app/panel/PanelListModel.hpp"

#include "app/base/CoreTexts.hpp"
#include "app/panel/PanelTexts.hpp"
#include "app/panel/PanelViewModel.hpp"

namespace hollowmere {

PanelListModel::PanelListModel(PanelViewModel& model, QObject* parent)
    : QAbstractListModel(parent), model_(model), count_(static_cast<int>(model.rows().size())) {
    connect(&model_, &PanelViewModel::rowsReset, this, [this] {
        beginResetModel();
        count_ = static_cast<int>(model_.rows().size());
        endResetModel();
    });
    connect(&model_, &PanelViewModel::rowsAppended, this, [this](int first, int count) {
        beginInsertRows({}, first, first + count - 1);
        count_ += count;
        endInsertRows();
    });
    connect(&model_, &PanelViewModel::rowRemoved, this, [this](int index) {
        beginRemoveRows({}, index, index);
        --count_;
        endRemoveRows();
    });
    connect(&model_, &PanelViewModel::rowUpdated, this,
            [this](int row) { emit dataChanged(index(row), index(row)); });
    // Digit badges and step circles change with the rows' places and the digits typed.
    auto repaintAll = [this] {
        if (count_ > 0)
            emit dataChanged(index(0), index(count_ - 1));
    };
    connect(&model_, &PanelViewModel::stepDigitsChanged, this, repaintAll);
    connect(&model_, &PanelViewModel::rowRemoved, this, repaintAll);
    // Every row's place ("3 of 60") changes when a page is added.
    connect(&model_, &PanelViewModel::rowsAppended, this, repaintAll);
}

int PanelListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count_;
}

QVariant PanelListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(model_.rows().size()))
        return {};
    const auto& item = model_.rows()[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole)
        return previewText(item);
    // A screen reader says the row's kind, its pin and its place, as the picture shows them.
    if (role == Qt::AccessibleTextRole)
        return PanelTexts::rowAccessibleName(item, index.row(), count_);
    return {};
}

} // namespace hollowmere
