#include "app/settings/GeneralTab.hpp"

#include "app/services/AppModel.hpp"
#include "app/settings/HotkeyRecorder.hpp"
#include "app/settings/SettingsBind.hpp"
#include "app/settings/SettingsForm.hpp"
#include "app/settings/SettingsIcons.hpp"
#include "app/widgets/PanelTheme.hpp"
#include "app/widgets/ToneLabel.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>

namespace hollowmere {

namespace {

struct KeyLine {
    const char* keys;
    const char* does;
};

// The panel's keys as the panel has them on Linux.
constexpr KeyLine panelKeys[] = {
    {"Enter", "Paste the selected entry"},
    {"Shift+Enter", "Paste a text without its formatting"},
    {"Ctrl+C", "Copy the selected entry"},
    {"Ctrl+1 \u2026 Ctrl+9", "Paste entry 1 \u2026 9"},
    {"hold Alt, press 1 2 4, release", "Step paste: each Ctrl+V pastes the next one"},
    {"Shift+Del", "Delete the selected entry"},
    {"Ctrl+Z", "Bring back the entry deleted last"},
    {"Ctrl+Shift+P", "Pin or unpin the selected entry"},
    {"Menu  Shift+F10", "The selected entry's menu"},
    {"Ctrl+O", "Open a file, link or image"},
    {"Ctrl+Shift+F", "Show a copied file in the file manager"},
    {"Tab  Shift+Tab", "Search mode: fuzzy, whole words, regex, case sensitive"},
    {"video:  video:pokemon", "Only one type: image, video, file, app, zip, pdf, link, color, "
                              "text\u2026"},
};

// A switch with a line of explanation under it.
QWidget* switchWithSubtitle(QCheckBox* box, const QString& subtitle) {
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(PanelTheme::px(2));
    column->addWidget(box);
    auto* note = new ToneLabel(subtitle, ToneLabel::Tone::secondary);
    note->setWordWrap(true);
    note->setFont(SettingsForm::caption(note->font()));
    // Lined up with the switch's text, past its indicator.
    note->setIndent(box->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box) +
                    box->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, box));
    column->addWidget(note);
    return holder;
}

} // namespace

QString GeneralTab::pastingFooter(bool installed, const QString& method) {
    return installed ? QStringLiteral("Pasting into other apps needs %1. Copying works without "
                                      "it.")
                           .arg(method)
                     : QStringLiteral("Install Hollowmere (make install) to enable launch at "
                                      "login.");
}

GeneralTab::GeneralTab(AppModel& model, AppServices& services, HotkeyCenter& hotkeys,
                       Preferences& prefs, const KeyboardLayout& layout, QWidget* parent)
    : QWidget(parent), model_(model),
      recorder_(new HotkeyRecorder(model, services, hotkeys, prefs, layout)), allowed_(new QWidget),
      notAllowed_(new ToneLabel(ToneLabel::Tone::secondary)),
      launchAtLogin_(new QCheckBox(QStringLiteral("Launch at login"))) {
    QVBoxLayout* page = SettingsForm::page(this);

    // The shortcut.
    QFormLayout* shortcut = SettingsForm::section(page);
    shortcut->addRow(QStringLiteral("Open Hollowmere"), recorder_);
    SettingsForm::footer(page, QStringLiteral("Click the field and press a shortcut. Esc "
                                              "cancels, Delete removes it."));

    // Pasting, the panel's look, website icons, launch at login.
    QFormLayout* general = SettingsForm::section(page);
    auto* allowedRow = new QHBoxLayout(allowed_);
    allowedRow->setContentsMargins(0, 0, 0, 0);
    allowedRow->setSpacing(PanelTheme::px(4));
    auto* check = new QLabel;
    check->setObjectName("allowedIcon");
    auto* allowedText =
        new QLabel(QStringLiteral("Allowed, through %1").arg(model.pastingMethod()));
    allowedText->setObjectName("allowedText");
    allowedRow->addWidget(check);
    allowedRow->addWidget(allowedText);
    allowedRow->addStretch(1);
    notAllowed_->setText(QStringLiteral("Pasting into other apps needs %1, which this session "
                                        "does not offer.")
                             .arg(model.pastingMethod()));
    notAllowed_->setWordWrap(true);
    auto* pasting = new QWidget;
    auto* pastingColumn = new QVBoxLayout(pasting);
    pastingColumn->setContentsMargins(0, 0, 0, 0);
    pastingColumn->addWidget(allowed_);
    pastingColumn->addWidget(notAllowed_);
    general->addRow(QStringLiteral("Pasting"), pasting);

    auto* sizes = new QWidget;
    auto* sizeRow = new QHBoxLayout(sizes);
    sizeRow->setContentsMargins(0, 0, 0, 0);
    auto* sizeGroup = new QButtonGroup(sizes);
    for (const Preferences::TextSize size : Preferences::allTextSizes) {
        auto* button = new QRadioButton(Preferences::label(size));
        sizeGroup->addButton(button, static_cast<int>(size));
        sizeRow->addWidget(button);
    }
    sizeRow->addStretch(1);
    SettingsBind::bind(sizeGroup, prefs, &Preferences::textSize, &Preferences::setTextSize,
                       &Preferences::textSizeChanged);
    general->addRow(QStringLiteral("Text size"), sizes);

    auto* background = new QWidget;
    auto* backgroundRow = new QHBoxLayout(background);
    backgroundRow->setContentsMargins(0, 0, 0, 0);
    auto* low = new ToneLabel(QStringLiteral("Translucent"), ToneLabel::Tone::secondary);
    auto* high = new ToneLabel(QStringLiteral("Solid"), ToneLabel::Tone::secondary);
    low->setFont(SettingsForm::caption(low->font()));
    high->setFont(SettingsForm::caption(high->font()));
    auto* opacity = new QSlider(Qt::Horizontal);
    opacity->setObjectName("panelOpacity");
    opacity->setAccessibleName("Panel background");
    opacity->setMinimumWidth(PanelTheme::px(150));
    opacity->setMaximumWidth(PanelTheme::px(220));
    SettingsBind::bind(opacity, prefs, &Preferences::panelOpacity, &Preferences::setPanelOpacity,
                       &Preferences::panelOpacityChanged);
    backgroundRow->addWidget(low);
    backgroundRow->addWidget(opacity, 1);
    backgroundRow->addWidget(high);
    backgroundRow->addStretch(0);
    general->addRow(QStringLiteral("Panel background"), background);

    auto* favicons = new QCheckBox(QStringLiteral("Show website icons for copied links"));
    SettingsBind::bind(favicons, prefs, &Preferences::fetchFavicons, &Preferences::setFetchFavicons,
                       &Preferences::fetchFaviconsChanged);
    general->addRow(switchWithSubtitle(
        favicons, QStringLiteral("Requires internet. Hollowmere asks each link's own site for "
                                 "its icon, once per site. Turning this on contacts the host of "
                                 "each copied link.")));

    launchAtLogin_->setEnabled(model.isInstalled());
    launchAtLogin_->setChecked(model.launchAtLogin());
    connect(launchAtLogin_, &QCheckBox::toggled, this,
            [this](bool on) { model_.setLaunchAtLogin(on); });
    connect(&model, &AppModel::launchAtLoginChanged, launchAtLogin_, [this] {
        const QSignalBlocker quiet(launchAtLogin_);
        launchAtLogin_->setChecked(model_.launchAtLogin());
    });
    general->addRow(launchAtLogin_);
    SettingsForm::footer(page, pastingFooter(model.isInstalled(), model.pastingMethod()));

    // The keys of the panel.
    auto* keysBox = new QGroupBox(QStringLiteral("Keys in the panel"));
    auto* keys = new QGridLayout(keysBox);
    keys->setHorizontalSpacing(PanelTheme::px(14));
    keys->setVerticalSpacing(PanelTheme::px(5));
    QFont keyFont = font();
    keyFont.setWeight(QFont::Medium);
    int line = 0;
    for (const KeyLine& entry : panelKeys) {
        auto* key = new QLabel(QString::fromUtf8(entry.keys));
        key->setFont(keyFont);
        auto* does = new ToneLabel(QString::fromUtf8(entry.does), ToneLabel::Tone::secondary);
        does->setWordWrap(true);
        keys->addWidget(key, line, 0, Qt::AlignLeft | Qt::AlignTop);
        keys->addWidget(does, line, 1, Qt::AlignTop);
        ++line;
    }
    keys->setColumnStretch(1, 1);
    page->addSpacing(PanelTheme::px(8));
    page->addWidget(keysBox);
    page->addStretch(1);

    connect(&model, &AppModel::canPasteChanged, this, &GeneralTab::showPasting);
    showPasting();
}

void GeneralTab::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        showPasting();
}

void GeneralTab::showPasting() {
    const bool canPaste = model_.canPaste();
    allowed_->setVisible(canPaste);
    notAllowed_->setVisible(!canPaste);
    if (!canPaste)
        return;
    // Green, as a granted permission reads everywhere; lighter on dark backgrounds.
    const QColor green =
        PanelTheme::isDark(palette()) ? QColor(0x57, 0xC2, 0x7A) : QColor(0x1F, 0x8A, 0x3E);
    auto* icon = allowed_->findChild<QLabel*>("allowedIcon");
    const int side = fontMetrics().height();
    icon->setPixmap(SettingsIcons::icon(SettingsIcons::Symbol::allowed, green)
                        .pixmap(QSize(side, side), devicePixelRatioF()));
    auto* text = allowed_->findChild<QLabel*>("allowedText");
    QPalette colours = text->palette();
    colours.setColor(QPalette::WindowText, green);
    text->setPalette(colours);
}

} // namespace hollowmere
