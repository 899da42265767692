#pragma once

#include "app/panel/PanelKeys.hpp"
#include "app/platform/ActiveWindow.hpp"
#include "app/services/AppServices.hpp"

#include <QMenu>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

class QKeyEvent;
class QWindow;

namespace hollowmere {

class AppServices;
class EntryIcons;
class KeySynthesizer;
class KeyboardCapture;
class KeyboardLayout;
class Launcher;
class PanelViewModel;
class PanelWindow;
class Preferences;
class StepPasteController;
class WindowManager;
class Workspace;
struct ClipItem;
struct ClipPayload;

// Owns the floating panel: shows it over the window in front, turns the keys typed into it
// into commands on the view model and the application layer, and hides it again when it loses
// the focus. GUI thread.
class PanelController final : public QObject {
    Q_OBJECT

  public:
    // The settings key of the panel's size.
    static constexpr const char* sizeKey = "HollowmerePanel";
    // While step-paste digits are collected, how often the held modifiers are read.
    static constexpr std::chrono::milliseconds releasePollInterval{50};
    // The global shortcut's own grab lasts until its key is released: the panel's grab is
    // tried again this often, for at most this long.
    static constexpr std::chrono::milliseconds captureRetryInterval{20};
    static constexpr std::chrono::milliseconds captureRetryLimit{3000};
    // A loss of focus while the window manager still has the panel in front is looked at
    // again after this long (the toolkit waits as long for a focus that comes back).
    static constexpr std::chrono::milliseconds focusLossRecheck{400};
    // The panel sits this much of the screen's height above its centre.
    static constexpr double raisedBy = 0.08;

    // The desktop services the panel uses; they outlive it.
    struct DesktopServices {
        ActiveWindow& activeWindow;
        KeyboardCapture& keyboardCapture;
        WindowManager& windowManager;
        const KeyboardLayout& keyboardLayout;
        KeySynthesizer& keySynthesizer;
        Launcher& launcher;
        Workspace* workspace; // thumbnails of copied files; null: none
    };

    PanelController(AppServices& services, StepPasteController& stepPaste, Preferences& prefs,
                    DesktopServices desktop, EntryIcons& icons, QObject* parent = nullptr);
    ~PanelController() override;

    void toggle();
    // Opens the panel over the window in front (again, when it is open).
    void show();
    void hide();
    // After any change of the history (a capture, a deletion, a trim): the rows are read again,
    // the selection staying on its entry, unless digits are being collected.
    void refreshIfVisible();
    // Puts text into the search field and searches it.
    void setQuery(const QString& text);

    bool isVisible() const;
    PanelWindow& window() const { return *window_; }
    PanelViewModel& model() const { return *model_; }
    // The row menu shown last; null before the first.
    QMenu* rowMenu() const { return menu_; }
    // The window the panel was opened over.
    const std::optional<AppWindow>& previousWindow() const { return previous_; }

  signals:
    // A paste could only put the entry on the clipboard (the desktop does not let us type into
    // other windows); once per run, for the explanation.
    void pasteExplanationWanted();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    enum class Focus { stays, returns };

    void hideAnd(Focus focus);
    bool handleKey(const QKeyEvent& event);
    void run(const PanelKeys::Command& command);
    void runQueued();
    void execute(const PanelKeys::Command& command);
    void pasteRow(std::int64_t index,
                  AppServices::PasteForms forms = AppServices::PasteForms::all);
    // The selected row's menu at `where` (global), else under the row.
    void showRowMenu(std::optional<QPoint> where);
    void copySelected();
    void openSelected();
    void revealSelected();
    void reveal(const std::vector<std::filesystem::path>& paths);
    void checkStepRelease();
    void tryCapture();
    void place();
    void placeOnScreen();
    void saveSize();
    void applyTint();
    void focusLost();
    void activationSeen(const AppWindow& window);

    AppServices& services_;
    StepPasteController& stepPaste_;
    Preferences& prefs_;
    DesktopServices desktop_;
    std::unique_ptr<PanelViewModel> model_;
    std::unique_ptr<PanelWindow> window_;
    QWindow* filtered_ = nullptr;
    std::optional<AppWindow> previous_;
    // The window in front when the panel opened, whichever application's: Esc returns to it.
    std::optional<AppWindow> front_;
    bool activeSinceShow_ = false;
    bool explainedPaste_ = false;
    // Keys that act on rows, typed while the rows of the query typed before them were still
    // on their way: they wait for those rows, so that Enter right after typing pastes a match.
    std::deque<PanelKeys::Command> queued_;
    QPointer<QMenu> menu_;
    QTimer releasePoll_;
    QTimer captureRetry_;
    QTimer focusLossCheck_;
    std::chrono::milliseconds captureWaited_{0};
};

} // namespace hollowmere
