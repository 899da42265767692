#pragma once

#include "core/input/Hotkey.hpp"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

namespace hollowmere {

class HotkeyCenter;
class KeyboardLayout;

// The field in which the user records the global shortcut by pressing it. A click, or Enter or
// Space once Tab has brought the focus to it, starts recording; Esc cancels; Backspace or Delete
// without modifiers removes the shortcut; a key with Ctrl, Alt or Super ends recording with that
// shortcut; anything else (Shift alone, no modifier) beeps and keeps recording. Tab itself only
// passes the focus, it never starts recording.
//
// While it records, the global shortcut is let go, so that pressing the current shortcut types
// it into the field instead of opening the panel; when recording ends, it is taken again.
class RecorderField : public QWidget {
    Q_OBJECT

  public:
    // `layout` names the keys of the shortcut shown.
    RecorderField(HotkeyCenter& hotkeys, const KeyboardLayout& layout, QWidget* parent = nullptr);
    ~RecorderField() override;

    // Called after recording ended with a new shortcut, or with none when it was removed.
    std::function<void(std::optional<Hotkey>)> onChange;

    const std::optional<Hotkey>& hotkey() const { return hotkey_; }
    // Shows `hotkey`; nothing else happens.
    void setHotkey(std::optional<Hotkey> hotkey);

    bool isRecording() const { return recording_; }
    // The modifiers held while recording (Hotkey flags).
    std::uint32_t liveModifiers() const { return liveModifiers_; }
    // What the field shows: the shortcut ("Ctrl+Alt+V"), "Click to record", or while
    // recording the modifiers held ("Ctrl+Alt+") or "Type shortcut…".
    QString text() const;

    // Ends recording, keeping the shortcut shown.
    void cancel();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  signals:
    // A key was pressed without Ctrl, Alt or Super; recording goes on.
    void beeped();
    void recordingChanged(bool recording);

  protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void startRecording();
    void stopRecording();
    void record(QKeyEvent* event);
    void finish();
    void refresh();

    HotkeyCenter& hotkeys_;
    const KeyboardLayout& layout_;
    std::optional<Hotkey> hotkey_;
    bool recording_ = false;
    // Set by a click: focus gained any other way (the window coming back to the front) does
    // not start recording.
    bool wantsFocus_ = false;
    // Recording was started with Enter or Space: the focus stays when it ends.
    bool keyboardStarted_ = false;
    std::uint32_t liveModifiers_ = 0;
};

} // namespace hollowmere
