#pragma once

#include <QWidget>

namespace hollowmere {

class AppModel;
class AppServices;
class HotkeyCenter;
class KeyboardLayout;
class Preferences;
class RecorderField;
class ToneLabel;

// The shortcut recorder of the settings window: the field showing the shortcut in force, and
// under it, in red, why the last one recorded was refused. A recorded shortcut goes to the
// model, which registers and stores it; a refused one leaves the old one shown.
class HotkeyRecorder : public QWidget {
    Q_OBJECT

  public:
    HotkeyRecorder(AppModel& model, AppServices& services, HotkeyCenter& hotkeys,
                   Preferences& prefs, const KeyboardLayout& layout, QWidget* parent = nullptr);

    RecorderField* field() const { return field_; }
    ToneLabel* error() const { return error_; }

  private:
    void showHotkey();
    void showError();

    AppModel& model_;
    AppServices& services_;
    Preferences& prefs_;
    RecorderField* field_;
    ToneLabel* error_;
};

} // namespace hollowmere
