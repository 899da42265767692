#pragma once

#include "app/base/Preferences.hpp"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

// Controls written straight through to their preference and kept showing it: each bind() shows
// the current value, hands every change made in the control to the setter, and follows changes
// made elsewhere (the control's own signals blocked meanwhile).
namespace hollowmere::SettingsBind {

template <typename Value> using Getter = Value (Preferences::*)() const;
template <typename Value> using Setter = void (Preferences::*)(Value);
using Changed = void (Preferences::*)();

inline void bind(QCheckBox* box, Preferences& prefs, Getter<bool> get, Setter<bool> set,
                 Changed changed) {
    const auto show = [box, &prefs, get] {
        const QSignalBlocker quiet(box);
        box->setChecked((prefs.*get)());
    };
    show();
    QObject::connect(box, &QCheckBox::toggled, box, [&prefs, set](bool on) { (prefs.*set)(on); });
    QObject::connect(&prefs, changed, box, show);
}

// A whole number, written when the user is done with it (Enter or leaving the field), not at
// every digit: typing 1000 must not pass through a limit of 1.
inline void bind(QSpinBox* field, Preferences& prefs, Getter<std::int64_t> get,
                 Setter<std::int64_t> set, Changed changed) {
    field->setKeyboardTracking(false);
    field->setGroupSeparatorShown(true);
    field->setRange(0, std::numeric_limits<int>::max());
    const auto show = [field, &prefs, get] {
        const QSignalBlocker quiet(field);
        field->setValue(static_cast<int>(
            std::clamp<std::int64_t>((prefs.*get)(), field->minimum(), field->maximum())));
    };
    show();
    QObject::connect(field, &QSpinBox::valueChanged, field,
                     [&prefs, set](int value) { (prefs.*set)(value); });
    QObject::connect(&prefs, changed, field, show);
}

// A choice among the cases of an enumeration, in their order, each shown with its label.
template <typename Enum, std::size_t N>
void bind(QComboBox* picker, Preferences& prefs, Getter<Enum> get, Setter<Enum> set,
          Changed changed, const std::array<Enum, N>& cases) {
    for (const Enum value : cases)
        picker->addItem(Preferences::label(value), static_cast<int>(value));
    const auto show = [picker, &prefs, get] {
        const QSignalBlocker quiet(picker);
        picker->setCurrentIndex(picker->findData(static_cast<int>((prefs.*get)())));
    };
    show();
    QObject::connect(picker, &QComboBox::activated, picker, [picker, &prefs, set](int index) {
        (prefs.*set)(static_cast<Enum>(picker->itemData(index).toInt()));
    });
    QObject::connect(&prefs, changed, picker, show);
}

// The same as buttons side by side; a button's id is its case's raw value.
template <typename Enum>
void bind(QButtonGroup* group, Preferences& prefs, Getter<Enum> get, Setter<Enum> set,
          Changed changed) {
    const auto show = [group, &prefs, get] {
        const QSignalBlocker quiet(group);
        if (QAbstractButton* button = group->button(static_cast<int>((prefs.*get)())))
            button->setChecked(true);
    };
    show();
    QObject::connect(group, &QButtonGroup::idClicked, group,
                     [&prefs, set](int id) { (prefs.*set)(static_cast<Enum>(id)); });
    QObject::connect(&prefs, changed, group, show);
}

// A fraction from 0 to 1, in the slider's steps.
inline void bind(QSlider* slider, Preferences& prefs, Getter<double> get, Setter<double> set,
                 Changed changed) {
    constexpr int steps = 100;
    slider->setRange(0, steps);
    const auto show = [slider, &prefs, get] {
        const QSignalBlocker quiet(slider);
        slider->setValue(
            static_cast<int>(std::lround(std::clamp((prefs.*get)(), 0.0, 1.0) * steps)));
    };
    show();
    QObject::connect(slider, &QSlider::valueChanged, slider, [&prefs, set](int value) {
        (prefs.*set)(static_cast<double>(value) / steps);
    });
    QObject::connect(&prefs, changed, slider, show);
}

} // namespace hollowmere::SettingsBind
