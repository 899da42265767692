#pragma once

#include <QWidget>

#include <cstdint>

class QPlainTextEdit;

namespace hollowmere {

struct PanelPreview;

// A text entry: its text (already cut to what the pane shows), selectable, monospaced when it
// looks like code.
class TextPreviewPage final : public QWidget {
    Q_OBJECT

  public:
    explicit TextPreviewPage(QWidget* parent = nullptr);
    void setPreview(const PanelPreview& preview, double scale);
    // Lets the text go (it may be tens of megabytes).
    void clear();

    QString shownText() const;
    bool isMonospaced() const { return monospaced_; }

  private:
    QPlainTextEdit* text_;
    bool monospaced_ = false;
    std::int64_t itemId_ = 0;
    double scale_ = 0;
};

} // namespace hollowmere
