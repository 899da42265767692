#pragma once

#include <QImage>
#include <QPixmap>
#include <QWidget>

namespace hollowmere {

// An image centred in the widget, scaled down to fit with its proportions kept and never
// enlarged beyond its own size, smoothly.
class ScaledImageView final : public QWidget {
    Q_OBJECT

  public:
    explicit ScaledImageView(QWidget* parent = nullptr);
    void setImage(const QImage& image);
    const QImage& image() const { return image_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QImage image_;
    // Scaled once per size: smooth scaling of a large image on every paint would be slow.
    QPixmap scaled_;
};

} // namespace hollowmere
