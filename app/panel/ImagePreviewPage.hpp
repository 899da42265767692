#pragma once

#include <QImage>
#include <QWidget>

namespace hollowmere {

class ScaledImageView;
class ToneLabel;

// An image, scaled down to fit and never enlarged, with a note when only a low-resolution
// version is left; or a note that the image is missing.
class ImagePreviewPage final : public QWidget {
    Q_OBJECT

  public:
    explicit ImagePreviewPage(QWidget* parent = nullptr);
    // A null image shows "Image file missing".
    void setImage(const QImage& image, bool lowResolution, double scale);

  private:
    ScaledImageView* view_;
    ToneLabel* note_;
    ToneLabel* missing_;
};

} // namespace hollowmere
