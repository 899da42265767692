/*
 * Builds the Storage settings page as four stacked sections: history limits, the cache with its
 * copy-size limit, three cache-clearing commands, and the history's totals with its two commands.
 * Most controls are tied to a Preferences getter, setter and change signal through
 * SettingsBind::bind, so the tab keeps no copies of the values. showRows runs again on four
 * preference signals to hide the value rows of switched-off options. showFigures runs again
 * whenever the model reports new usage. Each clear button builds its request from the preferences
 * at click time and passes it to the model for confirmation.
 */
#include "app/settings/StorageTab.hpp"

#include "app/base/ByteSizeText.hpp"
#include "app/services/AppModel.hpp"
#include "app/settings/SettingsBind.hpp"
#include "app/settings/SettingsForm.hpp"
#include "app/settings/SizeControl.hpp"
#include "app/widgets/PanelTheme.hpp"
#include "app/widgets/ToneLabel.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>
#include <climits>

namespace hollowmere {

namespace {

// A field and the words after it ("MB", "days"), as one row of a form.
QWidget* withUnit(QWidget* field, QLabel* unit) {
    // Zero margins keep the field in line with the form's other fields, and the trailing stretch
    // keeps field and unit together at the left.
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(PanelTheme::px(6));
    row->addWidget(field);
    row->addWidget(unit);
    row->addStretch(1);
    return holder;
}

// Controls side by side, left-aligned.
QWidget* line(std::initializer_list<QWidget*> widgets) {
    // Same layout as withUnit but wider spacing, for separate controls rather than a field and its
    // unit.
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(PanelTheme::px(10));
    for (QWidget* widget : widgets)
        row->addWidget(widget);
    row->addStretch(1);
    return holder;
}

} // namespace

// The request gets the chosen age as Preferences::seconds gives it, an empty second field and the
// images switch, and the text names the age by its label.
StorageTab::Clearing StorageTab::clearOlder(const Preferences& prefs) {
    return {
        CacheClear{Preferences::seconds(prefs.clearAge()), std::nullopt, prefs.clearOldImages()},
        tr("everything not used for %1").arg(Preferences::label(prefs.clearAge()))};
}

StorageTab::Clearing StorageTab::clearLarger(const Preferences& prefs) {
    // A negative size counts as 0: everything qualifies.
    const std::int64_t number = std::max<std::int64_t>(prefs.clearLargerThan(), 0);
    // The request comes whole from largeClear(), and only the text is built here, with the number
    // in locale grouping; for example, 1500 with an English locale reads "1,500" followed by the
    // unit's label.
    return {prefs.largeClear(), tr("everything larger than %1 %2")
                                    .arg(QLocale().toString(static_cast<qlonglong>(number)),
                                         Preferences::label(prefs.clearLargerUnit()))};
}

// Both optional fields stay empty, so only the images switch shapes the request.
StorageTab::Clearing StorageTab::clearAll(const Preferences& prefs) {
    return {CacheClear{std::nullopt, std::nullopt, prefs.clearAllImages()}, tr("the whole cache")};
}

// The count is passed as tr's plural number so a translation can pick its form. It is clamped
// because tr takes an int, so 5,000,000,000 becomes INT_MAX rather than wrapping.
QString StorageTab::dayUnit(std::int64_t days) {
    return tr("days", "after the number of days",
              static_cast<int>(std::clamp<std::int64_t>(days, INT_MIN, INT_MAX)));
}

// The labels and buttons are made in the initializer list because showRows, showFigures and the
// click handlers reach them through members.
StorageTab::StorageTab(AppModel& model, Preferences& prefs, QWidget* parent)
    : QWidget(parent), model_(model), prefs_(prefs), dayUnit_(new QLabel),
      cacheFigures_(new QLabel), storedFigures_(new QLabel),
      clearOlder_(new QPushButton(tr("Clear Now"))), clearLarger_(new QPushButton(tr("Clear Now"))),
      clearAll_(new QPushButton(tr("Clear Cache\u2026"))) {
    using namespace SettingsBind;
    QVBoxLayout* page = SettingsForm::page(this);

    // The history's limits.
    limits_ = SettingsForm::section(page);
    auto* limitSize = new QCheckBox(tr("Limit history size"));
    bind(limitSize, prefs, &Preferences::limitSize, &Preferences::setLimitSize,
         &Preferences::limitSizeChanged);
    limits_->addRow(limitSize);
    auto* megabytes = new QSpinBox;
    megabytes->setObjectName("maxMegabytes");
    megabytes->setFixedWidth(PanelTheme::px(110));
    megabytes->setAccessibleName(tr("Maximum"));
    bind(megabytes, prefs, &Preferences::maxMegabytes, &Preferences::setMaxMegabytes,
         &Preferences::maxMegabytesChanged);
    // The row's widget is kept, not the spin box, because setRowVisible in showRows looks the row
    // up by its field widget.
    maximumRow_ = withUnit(megabytes, new QLabel(tr("MB")));
    limits_->addRow(tr("Maximum"), maximumRow_);
    auto* limitAge = new QCheckBox(tr("Delete old entries"));
    bind(limitAge, prefs, &Preferences::limitAge, &Preferences::setLimitAge,
         &Preferences::limitAgeChanged);
    limits_->addRow(limitAge);
    auto* days = new QSpinBox;
    days->setObjectName("maxDays");
    days->setFixedWidth(PanelTheme::px(70));
    days->setAccessibleName(tr("Keep for"));
    bind(days, prefs, &Preferences::maxDays, &Preferences::setMaxDays,
         &Preferences::maxDaysChanged);
    // dayUnit_ starts empty; showRows fills it and updates it whenever maxDays changes.
    keepForRow_ = withUnit(days, dayUnit_);
    limits_->addRow(tr("Keep for"), keepForRow_);
    SettingsForm::footer(page, tr("History is unlimited unless you set a limit. "
                                  "When over the limit, the oldest entries are "
                                  "removed first."));

    // Kept copies of copied files.
    cache_ = SettingsForm::section(page, tr("Cache: copied files and images"));
    cache_->addRow(tr("In the cache"), cacheFigures_);
    auto* keepCopies = new QCheckBox(tr("Keep a copy of copied files"));
    bind(keepCopies, prefs, &Preferences::keepFileCopies, &Preferences::setKeepFileCopies,
         &Preferences::keepFileCopiesChanged);
    cache_->addRow(keepCopies);
    auto* copyLimit =
        new SizeControl(prefs, &Preferences::copyLimit, &Preferences::setCopyLimit,
                        &Preferences::copyLimitChanged, &Preferences::copyLimitUnit,
                        &Preferences::setCopyLimitUnit, &Preferences::copyLimitUnitChanged);
    copyLimit->setObjectName("copyLimit");
    auto* copyLimitLabel = new QLabel(tr("Do not copy files or folders larger than"));
    copyLimitLabel->setWordWrap(true);
    // The SizeControl is wrapped in a holder so that the row has a widget of its own to hide when
    // copies are off.
    copyLimitRow_ = line({copyLimit});
    cache_->addRow(copyLimitLabel, copyLimitRow_);
    SettingsForm::footer(page, tr("A kept copy still pastes after the original is "
                                  "moved or deleted. Bigger files keep only their "
                                  "path."));

    // Clearing the cache.
    QFormLayout* clearing = SettingsForm::section(page);
    // Each command's controls under its name: side by side they would not fit the window.
    clearing->setRowWrapPolicy(QFormLayout::WrapAllRows);
    auto* age = new QComboBox;
    age->setObjectName("clearAge");
    age->setAccessibleName(tr("Clear older than"));
    bind(age, prefs, &Preferences::clearAge, &Preferences::setClearAge,
         &Preferences::clearAgeChanged, Preferences::allClearAges);
    auto* oldImages = new QCheckBox(tr("Images"));
    bind(oldImages, prefs, &Preferences::clearOldImages, &Preferences::setClearOldImages,
         &Preferences::clearOldImagesChanged);
    auto* automatically = new QCheckBox(tr("Automatically"));
    automatically->setToolTip(
        tr("Clears whatever passes this age, after every copy and at launch"));
    bind(automatically, prefs, &Preferences::autoClearOld, &Preferences::setAutoClearOld,
         &Preferences::autoClearOldChanged);
    // Age, images switch, automatic switch and button sit on one line under the row's name,
    // because of WrapAllRows.
    clearing->addRow(tr("Clear older than"), line({age, oldImages, automatically, clearOlder_}));
    auto* largerSize =
        new SizeControl(prefs, &Preferences::clearLargerThan, &Preferences::setClearLargerThan,
                        &Preferences::clearLargerThanChanged, &Preferences::clearLargerUnit,
                        &Preferences::setClearLargerUnit, &Preferences::clearLargerUnitChanged);
    largerSize->setObjectName("clearLargerThan");
    auto* largeImages = new QCheckBox(tr("Images"));
    bind(largeImages, prefs, &Preferences::clearLargeImages, &Preferences::setClearLargeImages,
         &Preferences::clearLargeImagesChanged);
    clearing->addRow(tr("Clear larger than"), line({largerSize, largeImages, clearLarger_}));
    auto* allImages = new QCheckBox(tr("Images"));
    bind(allImages, prefs, &Preferences::clearAllImages, &Preferences::setClearAllImages,
         &Preferences::clearAllImagesChanged);
    clearing->addRow(tr("Clear the whole cache"), line({allImages, clearAll_}));
    SettingsForm::footer(page, tr("Clearing keeps every entry. Copied files keep their last "
                                  "path, which you can click to find them. With Images on, "
                                  "images keep a small low-resolution version that still "
                                  "pastes. \"Older\" means not copied or pasted since."));

    // The whole history.
    QFormLayout* history = SettingsForm::section(page);
    history->addRow(tr("Currently stored"), storedFigures_);
    auto* reveal = new QPushButton(tr("Show in File Manager"));
    auto* clearHistory = new QPushButton(tr("Clear History\u2026"));
    // Show in File Manager sits at the left and Clear History at the right, with the stretch
    // between them.
    auto* buttons = new QWidget;
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->addWidget(reveal);
    buttonRow->addStretch(1);
    buttonRow->addWidget(clearHistory);
    history->addRow(buttons);
    // The final stretch keeps the sections packed at the top when the page is taller than its
    // contents.
    page->addStretch(1);

    // ask turns one of the static Clearing builders into a click handler. The builder runs at the
    // click, so the request reflects the settings at that moment, not at construction.
    const auto ask = [this](Clearing (*make)(const Preferences&)) {
        return [this, make] {
            const Clearing clearing = make(prefs_);
            model_.confirmClearCache(clearing.request, clearing.description);
        };
    };
    connect(clearOlder_, &QPushButton::clicked, this, ask(&StorageTab::clearOlder));
    connect(clearLarger_, &QPushButton::clicked, this, ask(&StorageTab::clearLarger));
    connect(clearAll_, &QPushButton::clicked, this, ask(&StorageTab::clearAll));
    connect(reveal, &QPushButton::clicked, &model, &AppModel::revealDataFolder);
    connect(clearHistory, &QPushButton::clicked, &model, &AppModel::confirmClearHistory);

    // These four signals are the ones that change what showRows shows: three switches toggle rows,
    // and maxDays changes the plural of the day unit.
    for (auto signal : {&Preferences::limitSizeChanged, &Preferences::limitAgeChanged,
                        &Preferences::maxDaysChanged, &Preferences::keepFileCopiesChanged})
        connect(&prefs, signal, this, &StorageTab::showRows);
    connect(&model, &AppModel::usageChanged, this, &StorageTab::showFigures);
    // Both are run once here so that the page matches the current settings and usage before any
    // signal arrives.
    showRows();
    showFigures();
}

void StorageTab::showRows() {
    const Preferences& prefs = prefs_;
    // A limit switched off hides its value; switched on again, the value is as it was.
    limits_->setRowVisible(maximumRow_, prefs.limitSize());
    limits_->setRowVisible(keepForRow_, prefs.limitAge());
    cache_->setRowVisible(copyLimitRow_, prefs.keepFileCopies());
    // Refreshed with the row toggles so that, for example, 1 shows the singular form and 2 the
    // plural.
    dayUnit_->setText(dayUnit(prefs.maxDays()));
}

// The byte figures are formatted with the current locale.
void StorageTab::showFigures() {
    const QLocale locale;
    const CacheUsage& cache = model_.cache();
    cacheFigures_->setText(
        tr("Files %1 \u00B7 Images %2")
            .arg(byteSizeText(cache.fileBytes, locale), byteSizeText(cache.imageBytes, locale)));
    // The plural number is clamped to 0 through INT_MAX for tr, while the displayed count keeps
    // the full 64-bit value.
    const std::int64_t entries = model_.entryCount();
    storedFigures_->setText(tr("%1 entries \u00B7 %2", nullptr,
                               static_cast<int>(std::clamp<std::int64_t>(entries, 0, INT_MAX)))
                                .arg(locale.toString(static_cast<qlonglong>(entries)),
                                     byteSizeText(model_.usageBytes(), locale)));
}

} // namespace hollowmere
