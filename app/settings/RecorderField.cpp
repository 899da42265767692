#include "app/settings/RecorderField.hpp"

#include "app/base/KeyPress.hpp"
#include "app/base/KeyText.hpp"
#include "app/hotkeys/HotkeyCenter.hpp"
#include "app/widgets/AccessibleRole.hpp"
#include "app/widgets/PanelTheme.hpp"
#include "core/input/KeyboardLayout.hpp"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace hollowmere {

namespace {

constexpr Qt::KeyboardModifiers shortcutModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// The flag a modifier key stands for; absent for every other key. Lock keys and AltGr count as
// modifier keys that stand for nothing: they never end recording.
std::optional<std::uint32_t> modifierKeyFlag(int key) {
    switch (key) {
    case Qt::Key_Control:
        return Hotkey::cmdKey;
    case Qt::Key_Shift:
        return Hotkey::shiftKey;
    case Qt::Key_Alt:
        return Hotkey::optionKey;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
        return Hotkey::controlKey;
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Mode_switch:
        return 0u;
    default:
        return std::nullopt;
    }
}

} // namespace

RecorderField::RecorderField(HotkeyCenter& hotkeys, const KeyboardLayout& layout, QWidget* parent)
    : QWidget(parent), hotkeys_(hotkeys), layout_(layout) {
    // Tab brings the focus without recording (Enter or Space starts it); a click records at once.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setCursor(Qt::PointingHandCursor);
    AccessibleRole::set(this, QAccessible::HotkeyField);
    setAccessibleName(tr("Shortcut"));
    setAccessibleDescription(tr("Click and press a shortcut. %1 cancels, %2 removes it.")
                                 .arg(keyText("Esc"), keyText("Delete")));
    setAccessibleDescription(accessibleDescription() + QLatin1Char(' ') +
                             tr("From the keyboard: press Enter, then the shortcut."));
}

RecorderField::~RecorderField() {
    // The shortcut must never stay let go because the window went while recording.
    if (recording_)
        hotkeys_.resume();
}

void RecorderField::setHotkey(std::optional<Hotkey> hotkey) {
    hotkey_ = hotkey;
    refresh();
}

QString RecorderField::text() const {
    if (recording_) {
        const std::string held = Hotkey{0, liveModifiers_}.modifierText();
        if (held.empty())
            return tr("Type shortcut…");
        // The modifiers named as the desktop names them, by way of a whole combination whose
        // last key is dropped again.
        return keyText((held + "+A").c_str()).chopped(1);
    }
    if (!hotkey_)
        return tr("Click to record");
    return keyText(hotkey_->displayText(layout_.keyName(hotkey_->keyCode)).c_str());
}

void RecorderField::cancel() {
    finish();
}

QSize RecorderField::sizeHint() const {
    return {PanelTheme::px(160), std::max(PanelTheme::px(24), fontMetrics().height() + 8)};
}

QSize RecorderField::minimumSizeHint() const {
    return sizeHint();
}

bool RecorderField::event(QEvent* event) {
    if (recording_) {
        // Every key is the recorder's while it records: no window shortcut (Esc, Ctrl+W) and no
        // focus change (Tab) may take it first.
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            keyPressEvent(static_cast<QKeyEvent*>(event));
            return true;
        }
    }
    return QWidget::event(event);
}

void RecorderField::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    if (recording_) {
        // A second click ends recording and keeps the shortcut.
        finish();
        return;
    }
    wantsFocus_ = true;
    if (hasFocus())
        startRecording();
    else
        setFocus(Qt::MouseFocusReason);
}

void RecorderField::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    if (wantsFocus_)
        startRecording();
}

void RecorderField::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    stopRecording();
}

void RecorderField::keyPressEvent(QKeyEvent* event) {
    if (!recording_) {
        const bool start = event->modifiers() == Qt::NoModifier &&
                           (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
                            event->key() == Qt::Key_Space);
        if (start && hasFocus()) {
            event->accept();
            keyboardStarted_ = true;
            startRecording();
            return;
        }
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    if (const auto flag = modifierKeyFlag(event->key())) {
        // The event's modifiers may or may not include the key itself yet.
        liveModifiers_ = KeyPress::hotkeyModifiers(event->modifiers()) | *flag;
        update();
        return;
    }
    record(event);
}

void RecorderField::keyReleaseEvent(QKeyEvent* event) {
    if (!recording_) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    event->accept();
    if (const auto flag = modifierKeyFlag(event->key())) {
        liveModifiers_ = KeyPress::hotkeyModifiers(event->modifiers()) & ~*flag;
        update();
    }
}

void RecorderField::record(QKeyEvent* event) {
    const Qt::KeyboardModifiers held = event->modifiers() & shortcutModifiers;
    if (held == Qt::NoModifier) {
        if (event->key() == Qt::Key_Escape) {
            finish();
            return;
        }
        if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) {
            hotkey_.reset();
            refresh();
            finish();
            if (onChange)
                onChange(std::nullopt);
            return;
        }
    }
    const std::uint32_t carbon = KeyPress::hotkeyModifiers(held);
    const auto position =
        KeyPress{event->key(), event->modifiers(), event->nativeScanCode()}.position();
    // Shift alone would take a letter from typing; a key without a position (a media key) can
    // not be held as a shortcut.
    if ((carbon & (Hotkey::cmdKey | Hotkey::optionKey | Hotkey::controlKey)) == 0 || !position) {
        QApplication::beep();
        emit beeped();
        return;
    }
    hotkey_ = Hotkey{*position, carbon};
    refresh();
    finish();
    if (onChange)
        onChange(hotkey_);
}

void RecorderField::startRecording() {
    if (recording_)
        return;
    recording_ = true;
    liveModifiers_ = 0;
    hotkeys_.unregister();
    update();
    emit recordingChanged(true);
}

void RecorderField::stopRecording() {
    wantsFocus_ = false;
    keyboardStarted_ = false;
    liveModifiers_ = 0;
    if (!recording_)
        return;
    recording_ = false;
    hotkeys_.resume();
    update();
    emit recordingChanged(false);
}

void RecorderField::finish() {
    // Giving the focus up ends recording; without the focus (the window is not active) it
    // ends here. Recording started from the keyboard keeps the focus, so that Tab goes on from
    // the field.
    if (hasFocus() && !keyboardStarted_)
        clearFocus();
    stopRecording();
}

void RecorderField::refresh() {
    setToolTip(hotkey_ ? text() : QString());
    update();
}

void RecorderField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const QColor accent = PanelTheme::accent(pal);

    QPainterPath outline;
    const qreal radius = PanelTheme::px(6);
    outline.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    QColor fill = pal.color(QPalette::Base);
    QColor stroke = pal.color(QPalette::Text);
    stroke.setAlphaF(0.25f);
    if (recording_) {
        fill = accent;
        fill.setAlphaF(0.12f);
        stroke = accent;
    }
    // Focused from the keyboard and waiting for Enter: the focus shows as the desktop's.
    const bool focusRing = hasFocus() && !recording_;
    if (focusRing)
        stroke = pal.color(QPalette::Highlight);
    painter.fillPath(outline, fill);
    painter.setPen(QPen(stroke, focusRing ? 2 : 1));
    painter.drawPath(outline);

    QFont font = this->font();
    font.setWeight(QFont::Medium);
    painter.setFont(font);
    const bool plain = !recording_ && hotkey_;
    painter.setPen(pal.color(plain ? QPalette::Text : QPalette::PlaceholderText));
    const QRect area = rect().adjusted(6, 0, -6, 0);
    painter.drawText(area, Qt::AlignCenter,
                     QFontMetrics(font).elidedText(text(), Qt::ElideMiddle, area.width()));
}

} // namespace hollowmere
