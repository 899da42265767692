/*
 * Builds the panel's visible and spoken texts: row names for screen readers, the search-mode
 * badge, the preview pane's details and keep status, dates and relative times, footer hints and
 * the step-paste line. Texts are translated in the PanelTexts context, and counts are grouped and
 * pluralised for the given locale. Dates and relative times go through ICU formatters cached per
 * locale name. When ICU gives no formatter or fails, Qt's own short format is used instead.
 */
#include "app/panel/PanelTexts.hpp"

#include "app/base/ByteSizeText.hpp"
#include "app/base/CoreTexts.hpp"
#include "app/base/KeyText.hpp"
#include "core/analysis/ColorParser.hpp"
#include "core/analysis/Keywords.hpp"

#include <QCoreApplication>
#include <QDateTime>
#include <QStringList>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <climits>
#include <map>
#include <memory>

namespace hollowmere::PanelTexts {

namespace {

// The translation context of these texts.
struct Texts {
    Q_DECLARE_TR_FUNCTIONS(PanelTexts)
};

// Both strings hold UTF-16, so ICU's buffer is read directly for its length.
QString fromIcu(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// Groups digits as the locale does, e.g. 12345 as "12,345" in English.
QString grouped(std::int64_t number, const QLocale& locale) {
    return locale.toString(static_cast<qlonglong>(number));
}

// The count that picks a plural form; counts past what an int holds take the form of many.
int plural(std::int64_t count) {
    // 3,000,000,000 becomes INT_MAX, still a plural form of many.
    return static_cast<int>(std::min<std::int64_t>(count, INT_MAX));
}

icu::Locale icuLocale(const QLocale& locale) {
    // Built from Qt's locale name, such as "de_DE".
    return icu::Locale(locale.name().toStdString().c_str());
}

// ICU's formatters are costly to make and used on every preview: one per locale, GUI thread.
const icu::RelativeDateTimeFormatter* relativeFormatter(const QLocale& locale) {
    static std::map<QString, std::unique_ptr<icu::RelativeDateTimeFormatter>> formatters;
    // The first lookup creates an empty slot. A formatter that fails to build leaves it empty, so
    // it is tried again next time and the caller falls back to Qt.
    auto& slot = formatters[locale.name()];
    if (!slot) {
        UErrorCode status = U_ZERO_ERROR;
        auto formatter = std::make_unique<icu::RelativeDateTimeFormatter>(
            icuLocale(locale), nullptr, UDAT_STYLE_SHORT, UDISPCTX_CAPITALIZATION_NONE, status);
        if (U_SUCCESS(status))
            slot = std::move(formatter);
    }
    return slot.get();
}

const icu::DateFormat* dateFormatter(const QLocale& locale) {
    static std::map<QString, std::unique_ptr<icu::DateFormat>> formatters;
    auto& slot = formatters[locale.name()];
    // An empty result is not kept either, and abbreviatedDate then uses Qt's short date.
    if (!slot)
        slot.reset(
            icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, icuLocale(locale)));
    return slot.get();
}

QString capitalised(QString text) {
    // Only the first UTF-16 unit is raised to upper case.
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

} // namespace

// --- Rows ------------------------------------------------------------------------------------

RowIcon rowIcon(const RowIconFacts& facts) {
    // First true fact wins: a decodable thumbnail beats a colour swatch, which beats the website
    // icon, then the app icon.
    if (facts.isImageOrFile && facts.thumbnailDecodes)
        return RowIcon::thumbnail;
    if (facts.namesColour)
        return RowIcon::colour;
    if (facts.isText && facts.hasWebsiteIcon)
        return RowIcon::website;
    if (facts.hasAppIcon)
        return RowIcon::app;
    return RowIcon::generic;
}

std::vector<int> stepPositions(const std::vector<int>& digits, std::int64_t rowIndex) {
    // Digits name rows from 1; the result lists, also from 1, each place in the sequence naming
    // this row. Digits {2, 5, 2} and row index 1 give {1, 3}.
    std::vector<int> positions;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (digits[i] == rowIndex + 1)
            positions.push_back(static_cast<int>(i) + 1);
    }
    return positions;
}

std::optional<QString> digitBadge(std::int64_t rowIndex) {
    // Only rows 0 to 8 have a badge, matching Ctrl+1 to Ctrl+9 in PanelKeys.
    if (rowIndex < 0 || rowIndex > 8)
        return std::nullopt;
    return keyText(QStringLiteral("Ctrl+%1").arg(rowIndex + 1).toLatin1().constData());
}

QString emptyListText(const std::string& query, const std::optional<std::string>& filterLabel) {
    // A query of spaces counts as empty: the history itself is empty.
    if (QString::fromStdString(query).trimmed().isEmpty())
        return Texts::tr("Nothing copied yet");
    if (filterLabel)
        return Texts::tr("No matches in %1").arg(coreText(*filterLabel));
    return Texts::tr("No matches");
}

QString rowAccessibleName(const ClipItem& item, std::int64_t index, std::int64_t count,
                          const QLocale& locale) {
    const QString preview = previewText(item);
    QString what;
    switch (item.kind) {
    case ClipKind::image:
        what = QCoreApplication::translate("PanelTexts", "Image, %1 \u00D7 %2")
                   .arg(grouped(item.width.value_or(0), locale),
                        grouped(item.height.value_or(0), locale));
        break;
    case ClipKind::file: {
        // The entry's line count serves as its file count, at least 1.
        const int files = static_cast<int>(std::max<std::int64_t>(1, item.lineCount));
        QStringList names;
        for (const auto& name : item.fileNames)
            names.push_back(QString::fromStdString(name));
        const QString list =
            names.isEmpty() ? preview : names.join(Texts::tr(", ", "between file names"));
        if (files == 1)
            what = QCoreApplication::translate("PanelTexts", "File, %1").arg(list);
        else if (!names.isEmpty() && names.size() < files)
            // The row carries only the first few names.
            what = QCoreApplication::translate("PanelTexts", "%n files: %1, \u2026", nullptr,
                                               files)
                       .arg(list);
        else
            what = QCoreApplication::translate("PanelTexts", "%n files: %1", nullptr, files)
                       .arg(list);
        break;
    }
    case ClipKind::text:
        // A link is recognised before a colour, so text that is both is read as a link.
        if (Keywords::link(item.preview))
            what = QCoreApplication::translate("PanelTexts", "Link, %1").arg(preview);
        else if (ColorParser::parse(item.preview))
            what = QCoreApplication::translate("PanelTexts", "Colour, %1").arg(preview);
        else
            what = QCoreApplication::translate("PanelTexts", "Text, %1").arg(preview);
        break;
    }
    if (item.pinned)
        what = QCoreApplication::translate("PanelListModel", "Pinned: %1").arg(what);
    // The place counts from 1: index 2 of 60 reads "…, 3 of 60".
    return QCoreApplication::translate("PanelTexts", "%1, %2 of %3")
        .arg(what, grouped(index + 1, locale), grouped(count, locale));
}

// --- Search-mode badge -----------------------------------------------------------------------

QString modeTooltip(SearchMode mode) {
    return Texts::tr("Search mode: %1. Press %2 to change.")
        .arg(coreText(label(mode)), keyText("Tab"));
}

QString modeAccessibleName(SearchMode mode, const std::optional<std::string>& filterLabel,
                           bool invalidPattern) {
    // An invalid pattern is said instead of the mode.
    if (invalidPattern)
        return modeLabel(mode, filterLabel, invalidPattern);
    const QString modeText = coreText(label(mode));
    if (filterLabel)
        return QCoreApplication::translate("PanelTexts", "Search mode: %1, showing %2")
            .arg(modeText, coreText(*filterLabel));
    return QCoreApplication::translate("PanelTexts", "Search mode: %1").arg(modeText);
}

QString modeLabel(SearchMode mode, const std::optional<std::string>& filterLabel,
                  bool invalidPattern) {
    if (invalidPattern)
        return Texts::tr("Invalid pattern");
    const QString modeText = coreText(label(mode));
    if (filterLabel)
        return QStringLiteral("%1 \u00B7 %2").arg(coreText(*filterLabel), modeText);
    return modeText;
}

// --- Preview pane ----------------------------------------------------------------------------

QString details(const PanelPreview& preview, const QLocale& locale) {
    const ClipItem& item = preview.item;
    const ClipPayload& payload = *preview.payload;
    switch (item.kind) {
    case ClipKind::text: {
        // Still being counted.
        if (!preview.complete)
            return {};
        QString text = Texts::tr("%1 characters", nullptr, plural(preview.characterCount))
                           .arg(grouped(preview.characterCount, locale));
        // The line count is added only for more than one line.
        if (item.lineCount > 1)
            text = Texts::tr("%1, %2 lines", nullptr, plural(item.lineCount))
                       .arg(text, grouped(item.lineCount, locale));
        if (payload.rtf || payload.html)
            text = Texts::tr("%1 \u00B7 rich text").arg(text);
        return text;
    }
    case ClipKind::image: {
        const QString size = byteSizeText(item.byteSize, locale);
        // Pixel dimensions read as one figure: never grouped ("1920×1080").
        const QString was =
            QStringLiteral("%1\u00D7%2").arg(item.width.value_or(0)).arg(item.height.value_or(0));
        // A low-resolution entry shows the stored size first and the copied size as "was".
        if (payload.isLowRes && preview.storedImageSize)
            return Texts::tr("Low-res %1\u00D7%2 (was %3) \u00B7 %4")
                .arg(QString::number(preview.storedImageSize->width),
                     QString::number(preview.storedImageSize->height), was, size);
        return QStringLiteral("%1 \u00B7 %2").arg(was, size);
    }
    case ClipKind::file: {
        const std::size_t paths = preview.files.size();
        // With nothing usable, singular or plural follows the number of recorded paths.
        if (preview.usableFiles.empty())
            return paths == 1 ? Texts::tr("File missing") : Texts::tr("Files missing");
        if (paths == 1) {
            QString kind = Texts::tr("File");
            if (const auto& facts = preview.firstUsable) {
                // A description of the generic binary type says no more than "File", so it is not
                // used.
                if (!facts->kind.isEmpty() && facts->mimeType != "application/octet-stream")
                    kind = capitalised(facts->kind);
                if (!facts->isDirectory && facts->size)
                    kind = QStringLiteral("%1 \u00B7 %2")
                               .arg(kind, byteSizeText(*facts->size, locale));
            }
            return kind;
        }
        const auto count = static_cast<std::int64_t>(paths);
        const QString text =
            Texts::tr("%1 files", nullptr, plural(count)).arg(grouped(count, locale));
        // Usable files include kept copies, so this counts paths with neither the original nor a
        // copy.
        const auto missing = static_cast<std::int64_t>(paths - preview.usableFiles.size());
        if (missing > 0)
            return Texts::tr("%1 \u00B7 %2 missing", nullptr, plural(missing))
                .arg(text, grouped(missing, locale));
        return text;
    }
    }
    return {};
}

std::optional<QString> usage(std::int64_t copyCount) {
    // A single copy is not worth a note.
    if (copyCount < 2)
        return std::nullopt;
    return Texts::tr("used %1\u00D7").arg(QLocale().toString(static_cast<qlonglong>(copyCount)));
}

QString keepStatus(const PanelPreview& preview, std::optional<std::int64_t> clearAfterSeconds,
                   const QLocale& locale) {
    // Without copies, or with any copy gone, only the path is promised.
    if (preview.payload->copiedFileURLs.empty() || !preview.keptCopiesExist)
        return Texts::tr("Only the path is kept, no copy.");
    bool allThere = true;
    // Whether every original path is still there, not the copies.
    for (const auto& file : preview.files)
        allThere = allThere && file.exists;
    if (!clearAfterSeconds)
        return allThere
                   ? Texts::tr("Hollowmere keeps a copy, in case the original moves.")
                   : Texts::tr("Original moved or deleted: pasting uses Hollowmere's copy, kept.");
    // The copy expires counted from the last use: with 604800 seconds (seven days), lastUsedAt
    // plus 604,800,000 ms.
    const QString until =
        abbreviatedDate(preview.item.lastUsedAt + *clearAfterSeconds * 1000, locale);
    return allThere ? Texts::tr("Hollowmere keeps a copy until %1 unless you use it again, in "
                                "case the original moves.")
                          .arg(until)
                    : Texts::tr("Original moved or deleted: pasting uses Hollowmere's copy, kept "
                                "until %1 unless you use it again.")
                          .arg(until);
}

QString abbreviatedDate(std::int64_t millis, const QLocale& locale) {
    if (const icu::DateFormat* format = dateFormatter(locale)) {
        icu::UnicodeString text;
        // ICU takes milliseconds since the epoch as a double.
        format->format(static_cast<UDate>(millis), text);
        return fromIcu(text);
    }
    return locale.toString(QDateTime::fromMSecsSinceEpoch(millis).date(), QLocale::ShortFormat);
}

QString relativeTime(std::int64_t thenMillis, std::int64_t nowMillis, const QLocale& locale) {
    // Integer seconds. A time in the future is negative and also reads "just now".
    const std::int64_t seconds = (nowMillis - thenMillis) / 1000;
    if (seconds < 60)
        return Texts::tr("just now");
    struct Unit {
        std::int64_t seconds;
        URelativeDateTimeUnit unit;
    };
    // The largest unit that fits at least once, as a calendar would count it roughly.
    static constexpr Unit units[] = {
        {365 * 86'400, UDAT_REL_UNIT_YEAR}, {30 * 86'400, UDAT_REL_UNIT_MONTH},
        {7 * 86'400, UDAT_REL_UNIT_WEEK},   {86'400, UDAT_REL_UNIT_DAY},
        {3'600, UDAT_REL_UNIT_HOUR},        {60, UDAT_REL_UNIT_MINUTE},
    };
    for (const Unit& unit : units) {
        if (seconds < unit.seconds)
            continue;
        // Whole units only: 6000 seconds is past an hour, and 6000 / 3600 gives 1 hour. The count
        // is negated so ICU words it as past.
        const double count = static_cast<double>(seconds / unit.seconds);
        if (const auto* formatter = relativeFormatter(locale)) {
            UErrorCode status = U_ZERO_ERROR;
            icu::UnicodeString text;
            formatter->formatNumeric(-count, unit.unit, text, status);
            if (U_SUCCESS(status))
                return fromIcu(text);
        }
        // Only the first unit that fits is tried; if ICU fails there, the absolute time is used.
        break;
    }
    return locale.toString(QDateTime::fromMSecsSinceEpoch(thenMillis), QLocale::ShortFormat);
}

QString pathTooltip(bool exists) {
    return exists ? Texts::tr("Show in file manager")
                  : Texts::tr("Moved or deleted: opens the nearest folder that still exists");
}

QString notFoundNote() {
    return Texts::tr("\u00B7 not found");
}

// --- Footer ----------------------------------------------------------------------------------

std::vector<KeyHint> footerHints(bool canOpen, bool isFile, bool pinned) {
    // Fixed hints first. The entry-dependent ones follow, so the narrow-footer rule drops them in
    // this order.
    std::vector<KeyHint> hints{
        {keyText("Enter"), Texts::tr("paste")},
        {keyText("Ctrl+C"), Texts::tr("copy")},
        {keyText("Ctrl+1") + QStringLiteral("\u20139"), Texts::tr("paste #")},
        {Texts::tr("%1 + digits").arg(keyText("Alt")), Texts::tr("step paste")},
        {keyText("Shift+Del"), Texts::tr("delete")},
        {keyText("Tab"), Texts::tr("search mode")},
    };
    if (canOpen)
        hints.push_back({keyText("Ctrl+O"), Texts::tr("open")});
    if (isFile)
        hints.push_back({keyText("Ctrl+Shift+F"), Texts::tr("file manager")});
    // After the keys for what the entry is: a narrow footer leaves this one out first.
    hints.push_back({keyText("Ctrl+Shift+P"), pinned ? Texts::tr("unpin") : Texts::tr("pin")});
    hints.push_back({keyText("Esc"), Texts::tr("close")});
    return hints;
}

std::optional<KeyHint> undecidedNote(std::int64_t undecided, const QLocale& locale) {
    // Nothing to say while every entry was searched.
    if (undecided <= 0)
        return std::nullopt;
    return KeyHint{Texts::tr("%1 entries not searched", nullptr, plural(undecided))
                       .arg(grouped(undecided, locale)),
                   Texts::tr("the pattern took too long on them", nullptr, plural(undecided))};
}

QString stepPasteLine(const std::vector<int>& digits) {
    QStringList parts;
    // Digits written in the locale's own numerals, joined by arrows.
    for (const int digit : digits)
        parts << QLocale().toString(digit);
    return Texts::tr("Step paste: %1").arg(parts.join(QStringLiteral(" \u2192 ")));
}

QString stepPasteHint() {
    return Texts::tr("release %1 to arm, then %2 pastes them in order")
        .arg(keyText("Alt"), keyText("Ctrl+V"));
}

} // namespace hollowmere::PanelTexts
