/*
 * Switches off the desktop's Control-digit shortcuts and keeps a persisted list of what it
 * switched off, so restore can switch exactly those back on, even after a crash. suspend merges
 * the new identifiers with any list left from before, so a repeated suspend never loses
 * identifiers still waiting to be restored.
 */
#include "app/hotkeys/SystemShortcutSuspension.hpp"

#include <QSettings>
#include <QVariantList>

#include <algorithm>
#include <limits>
#include <vector>

namespace hollowmere::SystemShortcutSuspension {

namespace {

// The stored list; empty when absent or when any element is not an integer, since a list
// edited by hand cannot be trusted in part.
std::vector<int> storedIdentifiers(const QSettings& settings) {
    const QVariant value = settings.value(settingsKey);
    if (!value.isValid()) {
        return {};
    }
    QStringList texts;
    // A list read back from the settings file may arrive as a string list or a variant list; any
    // other value is taken as a one-element list.
    if (value.typeId() == QMetaType::QStringList || value.typeId() == QMetaType::QVariantList) {
        for (const auto& element : value.toList()) {
            texts.push_back(element.toString());
        }
    } else {
        texts.push_back(value.toString());
    }
    std::vector<int> identifiers;
    for (const auto& text : texts) {
        bool ok = false;
        const qlonglong id = text.trimmed().toLongLong(&ok);
        if (!ok) {
            return {};
        }
        // Anything outside 32 bits can only come from a hand-edited file: skip it.
        if (id >= std::numeric_limits<int>::min() && id <= std::numeric_limits<int>::max()) {
            identifiers.push_back(static_cast<int>(id));
        }
    }
    return identifiers;
}

} // namespace

void suspend(SystemShortcuts& shortcuts, QSettings& settings) {
    if (!shortcuts.isAvailable()) {
        return;
    }
    std::vector<int> suspended = storedIdentifiers(settings);
    for (int id = firstIdentifier; id <= lastIdentifier; ++id) {
        // Only shortcuts that are on and whose switch-off answers 0 join the list, so one the user
        // had already switched off is never switched on later.
        if (shortcuts.isEnabled(id) && shortcuts.setEnabled(id, false) == 0) {
            suspended.push_back(id);
        }
    }
    // Sorting and then unique drops duplicates: stored {120, 118} plus a newly switched 118 gives
    // {118, 120}.
    std::sort(suspended.begin(), suspended.end());
    suspended.erase(std::unique(suspended.begin(), suspended.end()), suspended.end());
    QVariantList list;
    for (int id : suspended) {
        list.push_back(id);
    }
    if (list.isEmpty()) {
        settings.remove(settingsKey);
    } else {
        settings.setValue(settingsKey, list);
    }
    settings.sync();
}

void restore(SystemShortcuts& shortcuts, QSettings& settings) {
    if (!shortcuts.isAvailable()) {
        return;
    }
    for (int id : storedIdentifiers(settings)) {
        shortcuts.setEnabled(id, true);
    }
    settings.remove(settingsKey);
    settings.sync();
}

} // namespace hollowmere::SystemShortcutSuspension
