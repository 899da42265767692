#pragma once

#include <QLabel>

namespace hollowmere {

// A label in one of the text levels (primary, secondary, tertiary) or the accent, which keeps
// its colour right when the desktop switches between light and dark.
class ToneLabel : public QLabel {
    Q_OBJECT

  public:
    enum class Tone { primary, secondary, tertiary, accent, error };

    explicit ToneLabel(Tone tone = Tone::primary, QWidget* parent = nullptr);
    ToneLabel(const QString& text, Tone tone, QWidget* parent = nullptr);

    void setTone(Tone tone);
    Tone tone() const { return tone_; }

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void applyTone();

    Tone tone_;
    bool applying_ = false;
};

} // namespace hollowmere
