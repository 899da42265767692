/*
 * Lays out a number field and a unit picker in one row with no outer margins, so it lines up with
 * single-widget fields in a form. The number and the unit are each bound to their own preference
 * through SettingsBind.
 */
#include "app/settings/SizeControl.hpp"

#include "app/widgets/PanelTheme.hpp"

#include <QHBoxLayout>

namespace hollowmere {

SizeControl::SizeControl(Preferences& prefs, SettingsBind::Getter<std::int64_t> getNumber,
                         SettingsBind::Setter<std::int64_t> setNumber,
                         SettingsBind::Changed numberChanged,
                         SettingsBind::Getter<Preferences::SizeUnit> getUnit,
                         SettingsBind::Setter<Preferences::SizeUnit> setUnit,
                         SettingsBind::Changed unitChanged, QWidget* parent)
    : QWidget(parent), number_(new QSpinBox(this)), unit_(new QComboBox(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(PanelTheme::px(6));
    number_->setAlignment(Qt::AlignRight);
    // No arrow buttons: the value is typed, and the binding writes it on Enter or when the field
    // loses the focus.
    number_->setButtonSymbols(QAbstractSpinBox::NoButtons);
    number_->setMinimumWidth(PanelTheme::px(60));
    // Each part gets its own name, since the form row's label names only the whole row.
    number_->setAccessibleName(tr("Size"));
    unit_->setAccessibleName(tr("Unit"));
    row->addWidget(number_);
    row->addWidget(unit_);
    // The two bindings are independent: picking another unit writes only the unit preference and
    // leaves the number as it is.
    SettingsBind::bind(number_, prefs, getNumber, setNumber, numberChanged);
    SettingsBind::bind(unit_, prefs, getUnit, setUnit, unitChanged, Preferences::allSizeUnits);
}

} // namespace hollowmere
