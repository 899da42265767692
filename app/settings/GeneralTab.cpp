/*
 * Builds the General tab as one vertical page of sections. The first holds the shortcut recorder,
 * its footer and an optional note on how the desktop takes shortcuts. The second holds pasting,
 * text size, panel opacity, website icons and launch at login, and a grid of the panel's keys
 * closes the page. Preference controls are tied to Preferences through SettingsBind, while launch
 * at login and the pasting row follow AppModel through its signals. showShortcutWay creates the
 * shortcut note lazily at an index remembered during construction, since AppServices may settle
 * the shortcut way only after the tab exists. showPasting runs again on palette changes to
 * recolour the allowed mark.
 */
#include "app/settings/GeneralTab.hpp"

#include "app/base/KeyText.hpp"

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

// A switch with a line of explanation under it.
QWidget* switchWithSubtitle(QCheckBox* box, const QString& subtitle) {
    // The holder is made without a parent; the caller's addRow takes ownership of it.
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
    // A screen reader says the note with the switch it explains.
    box->setAccessibleDescription(subtitle);
    return holder;
}

} // namespace

// The panel's keys as the panel has them on Linux, named as the desktop names keys, and what
// each does.
std::vector<std::pair<QString, QString>> GeneralTab::panelKeys() {
    // Two spaces separate alternative keys within one cell, as in Menu and Shift+F10.
    const QString gap = QStringLiteral("  ");
    // Each pair is the key text, put into the desktop's key names by keyText, and its translated
    // meaning; only the Alt hold line is itself a translatable sentence around a key name.
    return {
        {keyText("Enter"), tr("Paste the selected entry")},
        {keyText("Shift+Enter"), tr("Paste a text without its formatting")},
        {keyText("Ctrl+C"), tr("Copy the selected entry")},
        {keyText("Ctrl+1") + QStringLiteral(" \u2026 ") + keyText("Ctrl+9"),
         tr("Paste entry 1 \u2026 9")},
        {tr("hold %1, press 1 2 4, release").arg(keyText("Alt")),
         tr("Step paste: each %1 pastes the next one").arg(keyText("Ctrl+V"))},
        {keyText("Shift+Del"), tr("Delete the selected entry")},
        {keyText("Ctrl+Z"), tr("Bring back the entry deleted last")},
        {keyText("Ctrl+Shift+P"), tr("Pin or unpin the selected entry")},
        {keyText("Menu") + gap + keyText("Shift+F10"), tr("The selected entry's menu")},
        {keyText("Ctrl+O"), tr("Open a file, link or image")},
        {keyText("Ctrl+Shift+F"), tr("Show a copied file in the file manager")},
        {keyText("Tab") + gap + keyText("Shift+Tab"),
         tr("Search mode: fuzzy, whole words, regex, case sensitive")},
        // The type words are the query's syntax, the same in every language.
        {QStringLiteral("video:  video:pokemon"),
         tr("Only one type: image, video, file, app, zip, pdf, link, color, text\u2026")},
    };
}

void GeneralTab::showShortcutWay() {
    // text stays empty when the program takes the shortcut itself and the desktop keeps no
    // trigger; an empty text hides a note already made.
    QString text;
    if (!services_.takesShortcut()) {
        // No program can take a system-wide key here; the desktop's own binding runs the command.
        text = tr("On this desktop, bind a key to %1 in its keyboard settings to open the panel.")
                   .arg(QStringLiteral("hollowmere --toggle"));
    } else if (services_.desktopKeepsShortcutTrigger()) {
        text = tr("The desktop registers this shortcut and may ask you to confirm it; a key "
                  "changed in its keyboard settings wins over the one set here.");
    }
    // With no note yet and nothing to say, nothing is created, so desktops that need no note never
    // get the label.
    if (!shortcutNote_ && text.isEmpty())
        return;
    if (!shortcutNote_) {
        shortcutNote_ = SettingsForm::footer(page_, text);
        shortcutNote_->setObjectName("shortcutBindingNote");
        // Under the shortcut's own footer, wherever the rest of the page has got to.
        page_->removeWidget(shortcutNote_);
        // shortcutNoteIndex_ was page_->count() just after the shortcut footer, so the note lands
        // right after it: if the page held 3 items then, the note becomes item 3, whatever has
        // been appended since.
        page_->insertWidget(shortcutNoteIndex_, shortcutNote_);
    }
    // Later calls only change the text and visibility of the same label.
    shortcutNote_->setText(text);
    shortcutNote_->setVisible(!text.isEmpty());
}

// installed chooses between the pasting note and the install hint; method fills %1 only in the
// first.
QString GeneralTab::pastingFooter(bool installed, const QString& method) {
    return installed ? tr("Pasting into other apps needs %1. Copying works without it.").arg(method)
                     : tr("Install Hollowmere (make install) to enable launch at login.");
}

// The widgets made in the initializer list start without a parent and are owned once they are
// placed in the page's layouts.
GeneralTab::GeneralTab(AppModel& model, AppServices& services, HotkeyCenter& hotkeys,
                       Preferences& prefs, const KeyboardLayout& layout, QWidget* parent)
    : QWidget(parent), services_(services), model_(model),
      recorder_(new HotkeyRecorder(model, services, hotkeys, prefs, layout)), allowed_(new QWidget),
      notAllowed_(new ToneLabel(ToneLabel::Tone::secondary)),
      launchAtLogin_(new QCheckBox(tr("Launch at login"))) {
    QVBoxLayout* page = SettingsForm::page(this);

    // This note comes first on the page, above the shortcut section, and only when the services
    // report that only X11 copies are seen.
    if (services.seesOnlyX11Copies()) {
        auto* x11Only = new ToneLabel(
            tr("This desktop lets no clipboard manager see what Wayland programs copy: only "
               "the copies of X11 programs are recorded."),
            ToneLabel::Tone::secondary);
        x11Only->setObjectName("x11OnlyNote");
        x11Only->setWordWrap(true);
        page->addWidget(x11Only);
    }

    // The shortcut.
    QFormLayout* shortcut = SettingsForm::section(page);
    shortcut->addRow(tr("Open Hollowmere"), recorder_);
    SettingsForm::footer(page, tr("Click the field and press a shortcut. %1 cancels, %2 "
                                  "removes it.")
                                   .arg(keyText("Esc"), keyText("Delete")));
    // page_ and shortcutNoteIndex_ must be set before showShortcutWay runs, because it inserts the
    // note at that index.
    page_ = page;
    shortcutNoteIndex_ = page->count();
    showShortcutWay();
    // The desktop's answer may come later; each settling reruns showShortcutWay, which creates or
    // updates the note.
    connect(&services, &AppServices::shortcutWaySettled, this, &GeneralTab::showShortcutWay);

    // Pasting, the panel's look, website icons, launch at login.
    QFormLayout* general = SettingsForm::section(page);
    auto* allowedRow = new QHBoxLayout(allowed_);
    allowedRow->setContentsMargins(0, 0, 0, 0);
    allowedRow->setSpacing(PanelTheme::px(4));
    // The mark's pixmap is set in showPasting rather than here, because its colour depends on the
    // palette.
    auto* check = new QLabel;
    check->setObjectName("allowedIcon");
    auto* allowedText = new QLabel(tr("Allowed, through %1").arg(model.pastingMethod()));
    allowedText->setObjectName("allowedText");
    allowedRow->addWidget(check);
    allowedRow->addWidget(allowedText);
    allowedRow->addStretch(1);
    // Both the allowed row and this note are built; showPasting shows exactly one of them.
    notAllowed_->setText(tr("Pasting into other apps needs %1, which this session does not "
                            "offer.")
                             .arg(model.pastingMethod()));
    notAllowed_->setWordWrap(true);
    auto* pasting = new QWidget;
    auto* pastingColumn = new QVBoxLayout(pasting);
    pastingColumn->setContentsMargins(0, 0, 0, 0);
    pastingColumn->addWidget(allowed_);
    pastingColumn->addWidget(notAllowed_);
    general->addRow(tr("Pasting"), pasting);

    auto* sizes = new QWidget;
    auto* sizeRow = new QHBoxLayout(sizes);
    sizeRow->setContentsMargins(0, 0, 0, 0);
    auto* sizeGroup = new QButtonGroup(sizes);
    // One radio button for each size in allTextSizes, with the TextSize value cast to int as its
    // group id.
    for (const Preferences::TextSize size : Preferences::allTextSizes) {
        auto* button = new QRadioButton(Preferences::label(size));
        sizeGroup->addButton(button, static_cast<int>(size));
        sizeRow->addWidget(button);
    }
    sizeRow->addStretch(1);
    SettingsBind::bind(sizeGroup, prefs, &Preferences::textSize, &Preferences::setTextSize,
                       &Preferences::textSizeChanged);
    general->addRow(tr("Text size"), sizes);

    auto* background = new QWidget;
    auto* backgroundRow = new QHBoxLayout(background);
    backgroundRow->setContentsMargins(0, 0, 0, 0);
    auto* low = new ToneLabel(tr("Translucent"), ToneLabel::Tone::secondary);
    auto* high = new ToneLabel(tr("Solid"), ToneLabel::Tone::secondary);
    low->setFont(SettingsForm::caption(low->font()));
    high->setFont(SettingsForm::caption(high->font()));
    auto* opacity = new QSlider(Qt::Horizontal);
    opacity->setObjectName("panelOpacity");
    opacity->setAccessibleName(tr("Panel background"));
    opacity->setMinimumWidth(PanelTheme::px(150));
    opacity->setMaximumWidth(PanelTheme::px(220));
    SettingsBind::bind(opacity, prefs, &Preferences::panelOpacity, &Preferences::setPanelOpacity,
                       &Preferences::panelOpacityChanged);
    backgroundRow->addWidget(low);
    backgroundRow->addWidget(opacity, 1);
    backgroundRow->addWidget(high);
    backgroundRow->addStretch(0);
    general->addRow(tr("Panel background"), background);

    auto* favicons = new QCheckBox(tr("Show website icons for copied links"));
    SettingsBind::bind(favicons, prefs, &Preferences::fetchFavicons, &Preferences::setFetchFavicons,
                       &Preferences::fetchFaviconsChanged);
    general->addRow(switchWithSubtitle(
        favicons, tr("Requires internet. Hollowmere asks each link's own site for "
                     "its icon, once per site. Turning this on contacts the host of "
                     "each copied link.")));

    // The switch can change only when the model reports an installed copy; the footer below then
    // gives the install hint instead of the pasting note.
    launchAtLogin_->setEnabled(model.isInstalled());
    launchAtLogin_->setChecked(model.launchAtLogin());
    // The box is checked from the model before this connection is made, so the initial state is
    // not sent back to the model.
    connect(launchAtLogin_, &QCheckBox::toggled, this,
            [this](bool on) { model_.setLaunchAtLogin(on); });
    connect(&model, &AppModel::launchAtLoginChanged, launchAtLogin_, [this] {
        // The blocker keeps the model's own change from echoing back through toggled into
        // setLaunchAtLogin.
        const QSignalBlocker quiet(launchAtLogin_);
        launchAtLogin_->setChecked(model_.launchAtLogin());
    });
    general->addRow(launchAtLogin_);
    SettingsForm::footer(page, pastingFooter(model.isInstalled(), model.pastingMethod()));

    // The keys of the panel.
    auto* keysBox = new QGroupBox(tr("Keys in the panel"));
    auto* keys = new QGridLayout(keysBox);
    keys->setHorizontalSpacing(PanelTheme::px(14));
    keys->setVerticalSpacing(PanelTheme::px(5));
    QFont keyFont = font();
    keyFont.setWeight(QFont::Medium);
    int line = 0;
    // Each entry takes one grid row: the key text in column 0 and the wrapping description in
    // column 1, which gets all the spare width through setColumnStretch.
    for (const auto& [keysText, doesText] : panelKeys()) {
        auto* key = new QLabel(keysText);
        key->setFont(keyFont);
        auto* does = new ToneLabel(doesText, ToneLabel::Tone::secondary);
        does->setWordWrap(true);
        keys->addWidget(key, line, 0, Qt::AlignLeft | Qt::AlignTop);
        keys->addWidget(does, line, 1, Qt::AlignTop);
        ++line;
    }
    keys->setColumnStretch(1, 1);
    page->addSpacing(PanelTheme::px(8));
    page->addWidget(keysBox);
    // The final stretch keeps the sections packed at the top when the window is taller than the
    // page.
    page->addStretch(1);

    connect(&model, &AppModel::canPasteChanged, this, &GeneralTab::showPasting);
    // Called once here to show the right row; after that it runs on every canPasteChanged.
    showPasting();
}

void GeneralTab::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A palette change, such as a switch between light and dark, rebuilds the green mark and the
    // text colour.
    if (event->type() == QEvent::PaletteChange)
        showPasting();
}

void GeneralTab::showPasting() {
    const bool canPaste = model_.canPaste();
    allowed_->setVisible(canPaste);
    notAllowed_->setVisible(!canPaste);
    // When pasting is not possible the allowed row is hidden, so its colours are left as they are.
    if (!canPaste)
        return;
    // Green, as a granted permission reads everywhere; lighter on dark backgrounds.
    const QColor green =
        PanelTheme::isDark(palette()) ? QColor(0x57, 0xC2, 0x7A) : QColor(0x1F, 0x8A, 0x3E);
    // The icon and text labels are found by the object names set in the constructor; renaming
    // either in one place alone breaks this lookup.
    auto* icon = allowed_->findChild<QLabel*>("allowedIcon");
    // The mark is one line of the tab's font high and is rendered at the device pixel ratio.
    const int side = fontMetrics().height();
    icon->setPixmap(SettingsIcons::icon(SettingsIcons::Symbol::allowed, green)
                        .pixmap(QSize(side, side), devicePixelRatioF()));
    auto* text = allowed_->findChild<QLabel*>("allowedText");
    // Only WindowText changes in a copy of the label's palette, so its other colours are kept.
    QPalette colours = text->palette();
    colours.setColor(QPalette::WindowText, green);
    text->setPalette(colours);
}

} // namespace hollowmere
