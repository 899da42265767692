/*
 * Fills one row of labels from a PanelPreview: the source application's icon and name, the entry's
 * details, its use count and its last-use time. Each call to setPreview sets the fonts and text of
 * every label again. A group whose data is absent is hidden along with its separator dot.
 */
#include "app/panel/InfoBar.hpp"

#include "app/icons/EntryIcons.hpp"
#include "app/panel/PanelPreview.hpp"
#include "app/panel/PanelTexts.hpp"
#include "app/widgets/PanelTheme.hpp"
#include "app/widgets/ToneLabel.hpp"

#include <QHBoxLayout>
#include <QLabel>

namespace hollowmere {

InfoBar::InfoBar(EntryIcons& icons, QWidget* parent)
    : QWidget(parent), icons_(icons), appIcon_(new QLabel(this)),
      appName_(new ToneLabel(ToneLabel::Tone::secondary, this)),
      appDot_(new ToneLabel(QStringLiteral("\u00B7"), ToneLabel::Tone::tertiary, this)),
      details_(new ToneLabel(ToneLabel::Tone::secondary, this)),
      usage_(new ToneLabel(ToneLabel::Tone::secondary, this)),
      usageDot_(new ToneLabel(QStringLiteral("\u00B7"), ToneLabel::Tone::tertiary, this)),
      time_(new ToneLabel(ToneLabel::Tone::secondary, this)) {
    auto* layout = new QHBoxLayout(this);
    const double u = PanelTheme::unit();
    layout->setContentsMargins(qRound(12 * u), qRound(8 * u), qRound(12 * u), qRound(8 * u));
    layout->setSpacing(qRound(6 * u));
    layout->addWidget(appIcon_);
    layout->addWidget(appName_);
    layout->addWidget(appDot_);
    layout->addWidget(details_, 1);
    layout->addSpacing(qRound(8 * u));
    layout->addWidget(usage_);
    layout->addWidget(usageDot_);
    layout->addWidget(time_);
    // The details give way first when the pane is narrow.
    details_->setMinimumWidth(0);
    // The Ignored policy lets the layout shrink details_ below its text width, and its stretch of
    // 1 lets it take any spare room.
    details_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Plain text format keeps entry-derived strings from being read as rich-text markup.
    for (QLabel* label : {static_cast<QLabel*>(appName_), static_cast<QLabel*>(details_),
                          static_cast<QLabel*>(usage_), static_cast<QLabel*>(time_)})
        label->setTextFormat(Qt::PlainText);
}

void InfoBar::setPreview(const PanelPreview& preview, double scale, std::int64_t nowMillis) {
    const QFont font = PanelTheme::font(11, scale);
    // findChildren also reaches the icon label, so every QLabel gets the scaled font.
    for (QLabel* label : findChildren<QLabel*>())
        label->setFont(font);

    QIcon icon;
    std::optional<QString> name;
    // Without a source bundle ID, the icon and the name stay empty, which hides the icon label,
    // the name and its dot.
    if (const auto& app = preview.item.sourceBundleID) {
        icon = icons_.appIcon(*app);
        name = icons_.appName(*app);
    }
    const int iconSize = PanelTheme::px(14, scale);
    appIcon_->setVisible(!icon.isNull());
    if (!icon.isNull())
        appIcon_->setPixmap(icon.pixmap(QSize(iconSize, iconSize), devicePixelRatioF()));
    appName_->setVisible(name.has_value());
    appDot_->setVisible(name.has_value());
    // Empty text is set even while the label is hidden, so a previous entry's name never lingers.
    appName_->setText(name.value_or(QString()));

    details_->setText(PanelTexts::details(preview));
    const auto usage = PanelTexts::usage(preview.item.copyCount);
    usage_->setVisible(usage.has_value());
    usageDot_->setVisible(usage.has_value());
    usage_->setText(usage.value_or(QString()));
    time_->setText(PanelTexts::relativeTime(preview.item.lastUsedAt, nowMillis));
}

QString InfoBar::timeText() const {
    return time_->text();
}

} // namespace hollowmere
