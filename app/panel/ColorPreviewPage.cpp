/*
 * Shows one colour as a rounded swatch above two selectable plain-text lines, the hexadecimal and
 * rgb() forms. The constructor builds the layout once. setColour repaints the swatch and resets
 * the fonts and texts, so it can be called again for each colour or scale.
 */
#include "app/panel/ColorPreviewPage.hpp"

#include "app/widgets/PanelTheme.hpp"
#include "app/widgets/ToneLabel.hpp"

#include <QPainter>
#include <QVBoxLayout>

namespace hollowmere {

class ColorPreviewPage::Swatch final : public QWidget {
  public:
    explicit Swatch(QWidget* parent) : QWidget(parent) {
        setFixedHeight(qRound(150 * PanelTheme::unit()));
    }
    void setColour(const QColor& colour) {
        colour_ = colour;
        update();
    }

  protected:
    // The outline is the primary text colour at 15% opacity, so the edge of a swatch close to the
    // panel's own colour can still be seen.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor outline = PanelTheme::primaryText(palette());
        outline.setAlphaF(0.15f);
        painter.setPen(QPen(outline, 1));
        painter.setBrush(colour_);
        const double radius = 14 * PanelTheme::unit();
        // Insetting by half a pixel keeps the one-pixel antialiased pen inside the widget's rect,
        // so the outline is not clipped at the edges.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }

  private:
    QColor colour_;
};

ColorPreviewPage::ColorPreviewPage(QWidget* parent)
    : QWidget(parent), swatch_(new Swatch(this)), hex_(new ToneLabel(ToneLabel::Tone::primary)),
      rgb_(new ToneLabel(ToneLabel::Tone::secondary)) {
    auto* layout = new QVBoxLayout(this);
    const int margin = qRound(20 * PanelTheme::unit());
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(qRound(14 * PanelTheme::unit()));
    layout->addWidget(swatch_);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(qRound(4 * PanelTheme::unit()));
    for (ToneLabel* label : {hex_, rgb_}) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setTextFormat(Qt::PlainText);
        texts->addWidget(label);
    }
    layout->addLayout(texts);
    layout->addStretch(1);
}

void ColorPreviewPage::setColour(const RGBA& colour, double scale) {
    // fromRgbF reads each channel as a fraction from 0 to 1.
    swatch_->setColour(QColor::fromRgbF(static_cast<float>(colour.r), static_cast<float>(colour.g),
                                        static_cast<float>(colour.b),
                                        static_cast<float>(colour.a)));
    // The fonts are set here rather than in the constructor because they depend on the scale that
    // comes with each colour.
    hex_->setFont(PanelTheme::monospaceFont(22, scale, QFont::DemiBold));
    rgb_->setFont(PanelTheme::monospaceFont(13, scale));
    hex_->setText(QString::fromStdString(colour.hexString()));
    rgb_->setText(QString::fromStdString(colour.rgbString()));
}

} // namespace hollowmere
