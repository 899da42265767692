#pragma once

#include <QWidget>

#include <utility>
#include <vector>

class QCheckBox;
class QLabel;
class QVBoxLayout;

namespace hollowmere {

class AppModel;
class AppServices;
class HotkeyCenter;
class KeyboardLayout;
class Preferences;
class HotkeyRecorder;
class ToneLabel;

// The General tab: the shortcut, whether pasting works here, the panel's text size and
// background, website icons, launch at login, and the keys of the panel.
class GeneralTab : public QWidget {
    Q_OBJECT

  public:
    GeneralTab(AppModel& model, AppServices& services, HotkeyCenter& hotkeys, Preferences& prefs,
               const KeyboardLayout& layout, QWidget* parent = nullptr);

    // The footer under the second section: why launch at login is off, or what pasting needs.
    static QString pastingFooter(bool installed, const QString& method);
    // The keys of the panel and what each does, as the tab lists them.
    static std::vector<std::pair<QString, QString>> panelKeys();

    HotkeyRecorder* recorder() const { return recorder_; }
    QCheckBox* launchAtLogin() const { return launchAtLogin_; }

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void showPasting();
    // The note under the shortcut on desktops that do not let the program take the key
    // itself; made when first needed, as the desktop may answer after the tab is made.
    void showShortcutWay();

    AppServices& services_;
    QVBoxLayout* page_ = nullptr;
    int shortcutNoteIndex_ = 0;
    ToneLabel* shortcutNote_ = nullptr;

    AppModel& model_;
    HotkeyRecorder* recorder_;
    QWidget* allowed_;
    ToneLabel* notAllowed_;
    QCheckBox* launchAtLogin_;
};

} // namespace hollowmere
