#pragma once

#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

namespace hollowmere {

class PanelViewModel;

// The small badge at the right end of the search field: the search mode's sign, and below it
// the mode's name (flashed on a change), the type filter in use, or "Invalid pattern".
class SearchModeBadge final : public QWidget {
    Q_OBJECT

  public:
    static constexpr int designWidth = 160;
    static constexpr int designHeight = 56;
    // The name stays for this long after a change, then fades out over the second.
    static constexpr int holdMs = 600;
    static constexpr int fadeMs = 500;

    explicit SearchModeBadge(PanelViewModel& model, QWidget* parent = nullptr);

    // The label pill's text and opacity now, for tests.
    QString labelText() const;
    double labelOpacity() const;
    QRectF modePill() const;

  signals:
    // A click on the badge: the search field should take it.
    void clicked();

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void flash();
    // Limits the widget to the pills shown now.
    void updateShape();
    void updateAccessibleText();
    QRectF labelPill() const;
    QRectF mirroredIfRightToLeft(const QRectF& rect) const;

    PanelViewModel& model_;
    double flashOpacity_ = 0;
    QTimer hold_;
    QVariantAnimation fade_;
};

} // namespace hollowmere
