#pragma once

#include "app/platform/SystemShortcuts.hpp"

class QSettings;

namespace hollowmere::SystemShortcutSuspension {

// The desktop shortcuts of Control with a digit, which the open panel uses for step paste.
constexpr int firstIdentifier = 118;
constexpr int lastIdentifier = 126;

// The settings key listing the identifiers this application switched off and has not yet
// switched on again; it outlives a crash, so the next start can put them back.
constexpr const char* settingsKey = "suspendedSymbolicHotkeys";

// Switches off those that are on, adding them to the list. Nothing when the desktop has no
// such service.
void suspend(SystemShortcuts& shortcuts, QSettings& settings);

// Switches on everything in the list and removes it. A shortcut the user had switched off
// stays off, as it was never in the list.
void restore(SystemShortcuts& shortcuts, QSettings& settings);

} // namespace hollowmere::SystemShortcutSuspension
