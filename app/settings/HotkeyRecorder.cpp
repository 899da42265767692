#include "app/settings/HotkeyRecorder.hpp"

#include "app/base/Preferences.hpp"
#include "app/services/AppModel.hpp"
#include "app/services/AppServices.hpp"
#include "app/settings/RecorderField.hpp"
#include "app/widgets/PanelTheme.hpp"
#include "app/widgets/ToneLabel.hpp"

#include <QVBoxLayout>

namespace hollowmere {

HotkeyRecorder::HotkeyRecorder(AppModel& model, AppServices& services, HotkeyCenter& hotkeys,
                               Preferences& prefs, const KeyboardLayout& layout, QWidget* parent)
    : QWidget(parent), model_(model), services_(services), prefs_(prefs),
      field_(new RecorderField(hotkeys, layout, this)),
      error_(new ToneLabel(ToneLabel::Tone::error, this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(PanelTheme::px(4));
    field_->setFixedSize(std::max(PanelTheme::px(170), field_->sizeHint().width()),
                         field_->sizeHint().height());
    column->addWidget(field_, 0, Qt::AlignLeft);
    error_->setWordWrap(true);
    column->addWidget(error_);

    field_->onChange = [this](std::optional<Hotkey> hotkey) { model_.setHotkey(hotkey); };
    connect(&prefs_, &Preferences::hotkeyChanged, this, &HotkeyRecorder::showHotkey);
    connect(&model_, &AppModel::hotkeyErrorChanged, this, [this] {
        // A refused shortcut was not stored: the one in force is shown again.
        showHotkey();
        showError();
    });
    showHotkey();
    showError();
}

void HotkeyRecorder::showHotkey() {
    // What the user is typing is not replaced under their fingers.
    if (!field_->isRecording())
        field_->setHotkey(prefs_.hotkey());
}

void HotkeyRecorder::showError() {
    // A shortcut refused at start-up is not in force either, though the field shows it.
    std::optional<QString> message = model_.hotkeyError();
    if (const auto& atStart = services_.hotkeyError(); !message && atStart)
        message = QString::fromStdString(*atStart);
    error_->setText(message.value_or(QString()));
    error_->setVisible(message.has_value());
}

} // namespace hollowmere
