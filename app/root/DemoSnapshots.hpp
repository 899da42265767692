#pragma once

#include <QImage>
#include <QPalette>
#include <QString>

#include <chrono>
#include <filesystem>
#include <string>

class QWidget;

namespace hollowmere {

class AppModel;
class AppServices;
class EntryIcons;
class HistoryWorker;
class HotkeyCenter;
class PanelController;
class Preferences;
struct Desktop;

// Draws the panel in a fixed series of states, and the settings, into PNG files under a light
// and a dark appearance, for the documentation. Pointed at an empty history it first fills it
// with sample entries of every kind, so that every kind of row and preview is in the pictures.
// Runs once, on the GUI thread, on the offscreen platform: nothing is shown and nothing of the
// desktop session is used.
class DemoSnapshots {
  public:
    enum class Appearance { light, dark };

    // How long one state may take to arrive before it is drawn as it is, and how long the
    // event loop then runs for the views to catch up (icons, images decoded in the background).
    static constexpr std::chrono::milliseconds settleLimit{10'000};
    static constexpr std::chrono::milliseconds settleQuiet{250};
    // The sample image is larger than this as a PNG, so that clearing the cache of large
    // images replaces it by its low-resolution version.
    static constexpr std::int64_t largeImageBytes = 500'000;

    // The time the pictures are taken at, in milliseconds since 1970: a few minutes after the
    // sample entries (stamped 1 to 9 ms), so the panel reads like a live history, "5 min. ago",
    // and the pictures come out the same on every run, whatever the date.
    static constexpr std::int64_t pictureClock = 5 * 60'000 + 10;

    // Where the sample entries say they were copied from (desktop-file ids).
    static constexpr const char* imageSource = "org.gnome.eog";
    static constexpr const char* textSource = "firefox-esr";
    static constexpr const char* fileSource = "org.gnome.Nautilus";

    // The objects the run drives; made at launch, they outlive it.
    DemoSnapshots(PanelController& panel, AppModel& model, AppServices& services,
                  HotkeyCenter& hotkeys, Preferences& prefs, HistoryWorker& history,
                  Desktop& desktop, EntryIcons& icons);

    // Before any window is made: the Fusion style, fixed fonts and the light palette, so that
    // the pictures look the same on every machine.
    static void prepareApplication();
    static QPalette palette(Appearance appearance);
    static QString name(Appearance appearance);

    // A photograph-like picture (gradients and grain) of the program's own drawing.
    static QImage samplePicture();
    // The application whose desktop file is a sample file entry: one every Debian system has,
    // else a file that exists anyway.
    static std::filesystem::path sampleApplication();

    // Writes the pictures into `directory` (made if missing; empty: the current folder).
    // `mayAddSamples`: the history may be filled with the sample entries when it is empty. Nothing
    // that fails stops the run: the picture or entry concerned is left out.
    void run(const std::string& directory, bool mayAddSamples);

  private:
    void addSamples();
    void drawAppearance(Appearance appearance, const QString& directory);
    void drawPanel(const QString& directory, const QString& stem);
    // Waits until the panel's model has what was last asked of it, then lets the views update.
    void settle();

    PanelController& panel_;
    AppModel& model_;
    AppServices& services_;
    HotkeyCenter& hotkeys_;
    Preferences& prefs_;
    HistoryWorker& history_;
    Desktop& desktop_;
    EntryIcons& icons_;
};

} // namespace hollowmere
