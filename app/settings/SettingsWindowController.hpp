#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

namespace hollowmere {

class AppModel;
class EntryIcons;
class SettingsView;

// Owns the settings window: made the first time it is shown and kept for the rest of the run,
// so that showing it again brings back the same window.
class SettingsWindowController : public QObject {
    Q_OBJECT

  public:
    SettingsWindowController(AppModel& model, EntryIcons& icons, QObject* parent = nullptr);
    ~SettingsWindowController() override;

    // Makes the window if there is none yet, has the figures read again, and brings the window
    // to the front with the keyboard focus.
    void show();

    // The window; null until first shown.
    SettingsView* window() const { return window_.get(); }

  private:
    AppModel& model_;
    EntryIcons& icons_;
    std::unique_ptr<SettingsView> window_;
};

} // namespace hollowmere
