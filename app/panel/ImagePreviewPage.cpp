/*
 * Shows one image through ScaledImageView, or a "missing" label when the image is null, with an
 * optional note beneath the image that only a low-resolution version is left.
 */
#include "app/panel/ImagePreviewPage.hpp"

#include "app/panel/ScaledImageView.hpp"
#include "app/widgets/PanelTheme.hpp"
#include "app/widgets/ToneLabel.hpp"

#include <QVBoxLayout>

namespace hollowmere {

ImagePreviewPage::ImagePreviewPage(QWidget* parent)
    : QWidget(parent), view_(new ScaledImageView(this)),
      note_(new ToneLabel(tr("Low-resolution version: the full size was cleared "
                             "from the cache. It pastes at this size."),
                          ToneLabel::Tone::secondary, this)),
      missing_(new ToneLabel(tr("Image file missing"), ToneLabel::Tone::secondary, this)) {
    auto* layout = new QVBoxLayout(this);
    const int margin = qRound(14 * PanelTheme::unit());
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(qRound(8 * PanelTheme::unit()));
    // view_ and missing_ both take stretch 1, but only one of them is visible at a time, so
    // whichever one shows fills the space while the note keeps its natural height.
    layout->addWidget(view_, 1);
    layout->addWidget(note_);
    layout->addWidget(missing_, 1);
    note_->setWordWrap(true);
    note_->setAlignment(Qt::AlignHCenter);
    missing_->setAlignment(Qt::AlignCenter);
}

void ImagePreviewPage::setImage(const QImage& image, bool lowResolution, double scale) {
    view_->setImage(image);
    view_->setVisible(!image.isNull());
    missing_->setVisible(image.isNull());
    // The note only goes with a real image: a null image hides it even when lowResolution is true.
    note_->setVisible(!image.isNull() && lowResolution);
    note_->setFont(PanelTheme::font(11, scale));
    missing_->setFont(PanelTheme::font(13));
}

} // namespace hollowmere
