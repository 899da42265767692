#pragma once

#include "app/settings/SettingsBind.hpp"

#include <QComboBox>
#include <QSpinBox>
#include <QWidget>

namespace hollowmere {

// A size as a whole number and its unit (MB or GB), each bound to its preference.
class SizeControl : public QWidget {
    Q_OBJECT

  public:
    SizeControl(Preferences& prefs, SettingsBind::Getter<std::int64_t> getNumber,
                SettingsBind::Setter<std::int64_t> setNumber, SettingsBind::Changed numberChanged,
                SettingsBind::Getter<Preferences::SizeUnit> getUnit,
                SettingsBind::Setter<Preferences::SizeUnit> setUnit,
                SettingsBind::Changed unitChanged, QWidget* parent = nullptr);

    QSpinBox* number() const { return number_; }
    QComboBox* unit() const { return unit_; }

  private:
    QSpinBox* number_;
    QComboBox* unit_;
};

} // namespace hollowmere
