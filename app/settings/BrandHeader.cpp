/*
 * Builds the settings window's header: a row of the application icon beside a column holding the
 * name and the version line, above a gradient bar that paintEvent draws. The layout's bottom
 * margin is widened by barHeight so that the children never cover the bar, which paintEvent fills
 * over the widget's last barHeight pixel rows.
 */
#include "app/settings/BrandHeader.hpp"

#include "app/base/AppIcon.hpp"
#include "app/base/AppIdentity.hpp"
#include "app/widgets/PanelTheme.hpp"
#include "app/widgets/ToneLabel.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

namespace hollowmere {

namespace {

// Height in pixels of the bar, not scaled by PanelTheme::px as the other sizes are; the
// constructor's bottom margin and paintEvent both use it, so the two always agree.
constexpr int barHeight = 3;

// Painted from the icon at each paint, so it is sharp at whatever scale the screen has.
class IconView final : public QWidget {
  public:
    IconView(QIcon icon, QWidget* parent) : QWidget(parent), icon_(std::move(icon)) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        icon_.paint(&painter, rect());
    }

  private:
    QIcon icon_;
};

} // namespace

// The tagline is only marked with QT_TR_NOOP where it is declared, so tr(tagline) translates it
// here each time; %1 takes the version and %2 the translated tagline.
QString BrandHeader::versionLine() {
    return tr("Version %1 \u00B7 %2").arg(AppIdentity::version(), tr(tagline));
}

BrandHeader::BrandHeader(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setSpacing(PanelTheme::px(12));
    // The bar is drawn below the margins.
    row->setContentsMargins(PanelTheme::px(20), PanelTheme::px(12), PanelTheme::px(20),
                            PanelTheme::px(12) + barHeight);
    auto* icon = new IconView(AppIcon::icon(), this);
    icon->setObjectName("brandIcon");
    icon->setFixedSize(PanelTheme::px(44), PanelTheme::px(44));
    row->addWidget(icon);

    auto* column = new QVBoxLayout;
    column->setSpacing(PanelTheme::px(2));
    auto* name = new QLabel(QStringLiteral("Hollowmere"), this);
    name->setObjectName("brandName");
    QFont nameFont = font();
    // The name is 17/13 of the widget font's size: a 13 pt font gives 17 pt, a 10 pt font about
    // 13.1 pt.
    nameFont.setPointSizeF(nameFont.pointSizeF() * 17.0 / 13.0);
    nameFont.setWeight(QFont::DemiBold);
    name->setFont(nameFont);
    auto* version = new ToneLabel(versionLine(), ToneLabel::Tone::secondary, this);
    version->setObjectName("brandVersion");
    // A tagline longer than the window, as some languages make it, goes on a second line.
    version->setWordWrap(true);
    column->addWidget(name);
    column->addWidget(version);
    // Stretch 1 gives the text column all the spare width, so the icon keeps its fixed square
    // size.
    row->addLayout(column, 1);
}

void BrandHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The bar spans the full width over the bottom barHeight rows; in a header 72 px tall it
    // covers rows 69 to 71.
    const QRect bar(0, height() - barHeight, width(), barHeight);
    QLinearGradient gradient(bar.topLeft(), bar.topRight());
    gradient.setColorAt(0, PanelTheme::accent(palette()));
    gradient.setColorAt(1, QColor(0xF6, 0xC8, 0x5C));
    painter.fillRect(bar, gradient);
}

} // namespace hollowmere
