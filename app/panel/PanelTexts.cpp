#include "app/panel/PanelTexts.hpp"

#include "app/base/ByteSizeText.hpp"
#include "core/analysis/ColorParser.hpp"
#include "core/analysis/Keywords.hpp"

#include <QCoreApplication>

#include <QDateTime>
#include <QStringList>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <map>
#include <memory>

namespace hollowmere::PanelTexts {

namespace {

QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

QString fromIcu(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

icu::Locale icuLocale(const QLocale& locale) {
    return icu::Locale(locale.name().toStdString().c_str());
}

// ICU's formatters are costly to make and used on every preview: one per locale, GUI thread.
const icu::RelativeDateTimeFormatter* relativeFormatter(const QLocale& locale) {
    static std::map<QString, std::unique_ptr<icu::RelativeDateTimeFormatter>> formatters;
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
    if (!slot)
        slot.reset(
            icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, icuLocale(locale)));
    return slot.get();
}

QString grouped(std::int64_t number, const QLocale& locale) {
    return locale.toString(static_cast<qlonglong>(number));
}

QString capitalised(QString text) {
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

} // namespace

// --- Rows ------------------------------------------------------------------------------------

RowIcon rowIcon(const RowIconFacts& facts) {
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
    std::vector<int> positions;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (digits[i] == rowIndex + 1)
            positions.push_back(static_cast<int>(i) + 1);
    }
    return positions;
}

std::optional<QString> digitBadge(std::int64_t rowIndex) {
    if (rowIndex < 0 || rowIndex > 8)
        return std::nullopt;
    return QStringLiteral("Ctrl+%1").arg(rowIndex + 1);
}

QString emptyListText(const std::string& query, const std::optional<std::string>& filterLabel) {
    if (QString::fromStdString(query).trimmed().isEmpty())
        return QStringLiteral("Nothing copied yet");
    if (filterLabel)
        return QStringLiteral("No matches in ") + qt(*filterLabel);
    return QStringLiteral("No matches");
}

QString rowAccessibleName(const ClipItem& item, std::int64_t index, std::int64_t count,
                          const QLocale& locale) {
    const QString preview = qt(item.preview);
    QString what;
    switch (item.kind) {
    case ClipKind::image:
        what = QCoreApplication::translate("PanelTexts", "Image, %1 \u00D7 %2")
                   .arg(grouped(item.width.value_or(0), locale),
                        grouped(item.height.value_or(0), locale));
        break;
    case ClipKind::file: {
        // The row knows the first file's name and how many there are.
        const int files = static_cast<int>(std::max<std::int64_t>(1, item.lineCount));
        what = files == 1 ? QCoreApplication::translate("PanelTexts", "File, %1").arg(preview)
                          : QCoreApplication::translate("PanelTexts", "%n files: %1", nullptr,
                                                        files)
                                .arg(preview);
        break;
    }
    case ClipKind::text:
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
    return QCoreApplication::translate("PanelTexts", "%1, %2 of %3")
        .arg(what, grouped(index + 1, locale), grouped(count, locale));
}

// --- Search-mode badge -----------------------------------------------------------------------

QString modeTooltip(SearchMode mode) {
    return QStringLiteral("Search mode: ") + qt(std::string(label(mode))) +
           QStringLiteral(". Press Tab to change.");
}

QString modeAccessibleName(SearchMode mode, const std::optional<std::string>& filterLabel,
                           bool invalidPattern) {
    if (invalidPattern)
        return modeLabel(mode, filterLabel, invalidPattern);
    const QString modeText = qt(std::string(label(mode)));
    if (filterLabel)
        return QCoreApplication::translate("PanelTexts", "Search mode: %1, showing %2")
            .arg(modeText, qt(*filterLabel));
    return QCoreApplication::translate("PanelTexts", "Search mode: %1").arg(modeText);
}

QString modeLabel(SearchMode mode, const std::optional<std::string>& filterLabel,
                  bool invalidPattern) {
    if (invalidPattern)
        return QStringLiteral("Invalid pattern");
    const QString modeText = qt(std::string(label(mode)));
    if (filterLabel)
        return qt(*filterLabel) + QStringLiteral(" \u00B7 ") + modeText;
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
        QString text = grouped(preview.characterCount, locale) +
                       (preview.characterCount == 1 ? QStringLiteral(" character")
                                                    : QStringLiteral(" characters"));
        if (item.lineCount > 1)
            text +=
                QStringLiteral(", ") + grouped(item.lineCount, locale) + QStringLiteral(" lines");
        if (payload.rtf || payload.html)
            text += QStringLiteral(" \u00B7 rich text");
        return text;
    }
    case ClipKind::image: {
        const QString size = byteSizeText(item.byteSize, locale);
        const QString was =
            QStringLiteral("%1\u00D7%2").arg(item.width.value_or(0)).arg(item.height.value_or(0));
        if (payload.isLowRes && preview.storedImageSize)
            return QStringLiteral("Low-res %1\u00D7%2 (was %3) \u00B7 ")
                       .arg(preview.storedImageSize->width)
                       .arg(preview.storedImageSize->height)
                       .arg(was) +
                   size;
        return was + QStringLiteral(" \u00B7 ") + size;
    }
    case ClipKind::file: {
        const std::size_t paths = preview.files.size();
        if (preview.usableFiles.empty())
            return paths == 1 ? QStringLiteral("File missing") : QStringLiteral("Files missing");
        if (paths == 1) {
            QString kind = QStringLiteral("File");
            if (const auto& facts = preview.firstUsable) {
                if (!facts->kind.isEmpty() && facts->mimeType != "application/octet-stream")
                    kind = capitalised(facts->kind);
                if (!facts->isDirectory && facts->size)
                    kind += QStringLiteral(" \u00B7 ") + byteSizeText(*facts->size, locale);
            }
            return kind;
        }
        QString text = grouped(static_cast<std::int64_t>(paths), locale) + QStringLiteral(" files");
        const std::size_t usable = preview.usableFiles.size();
        if (usable < paths)
            text += QStringLiteral(" \u00B7 ") +
                    grouped(static_cast<std::int64_t>(paths - usable), locale) +
                    QStringLiteral(" missing");
        return text;
    }
    }
    return {};
}

std::optional<QString> usage(std::int64_t copyCount) {
    if (copyCount < 2)
        return std::nullopt;
    return QStringLiteral("used %1\u00D7").arg(copyCount);
}

QString keepStatus(const PanelPreview& preview, std::optional<std::int64_t> clearAfterSeconds,
                   const QLocale& locale) {
    if (preview.payload->copiedFileURLs.empty() || !preview.keptCopiesExist)
        return QStringLiteral("Only the path is kept, no copy.");
    QString until;
    if (clearAfterSeconds)
        until = QStringLiteral(" until ") +
                abbreviatedDate(preview.item.lastUsedAt + *clearAfterSeconds * 1000, locale) +
                QStringLiteral(" unless you use it again");
    bool allThere = true;
    for (const auto& file : preview.files)
        allThere = allThere && file.exists;
    if (allThere)
        return QStringLiteral("Hollowmere keeps a copy") + until +
               QStringLiteral(", in case the original moves.");
    return QStringLiteral("Original moved or deleted: pasting uses Hollowmere's copy, kept") +
           until + QStringLiteral(".");
}

QString abbreviatedDate(std::int64_t millis, const QLocale& locale) {
    if (const icu::DateFormat* format = dateFormatter(locale)) {
        icu::UnicodeString text;
        format->format(static_cast<UDate>(millis), text);
        return fromIcu(text);
    }
    return locale.toString(QDateTime::fromMSecsSinceEpoch(millis).date(), QLocale::ShortFormat);
}

QString relativeTime(std::int64_t thenMillis, std::int64_t nowMillis, const QLocale& locale) {
    const std::int64_t seconds = (nowMillis - thenMillis) / 1000;
    if (seconds < 60)
        return QStringLiteral("just now");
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
        const double count = static_cast<double>(seconds / unit.seconds);
        if (const auto* formatter = relativeFormatter(locale)) {
            UErrorCode status = U_ZERO_ERROR;
            icu::UnicodeString text;
            formatter->formatNumeric(-count, unit.unit, text, status);
            if (U_SUCCESS(status))
                return fromIcu(text);
        }
        break;
    }
    return locale.toString(QDateTime::fromMSecsSinceEpoch(thenMillis), QLocale::ShortFormat);
}

QString pathTooltip(bool exists) {
    return exists ? QStringLiteral("Show in file manager")
                  : QStringLiteral("Moved or deleted: opens the nearest folder that still exists");
}

// --- Footer ----------------------------------------------------------------------------------

std::vector<KeyHint> footerHints(bool canOpen, bool isFile, bool pinned) {
    std::vector<KeyHint> hints{
        {"Enter", "paste"},
        {"Ctrl+C", "copy"},
        {"Ctrl+1\u20139", "paste #"},
        {"Alt + digits", "step paste"},
        {"Shift+Del", "delete"},
        {"Tab", "search mode"},
    };
    if (canOpen)
        hints.push_back({"Ctrl+O", "open"});
    if (isFile)
        hints.push_back({"Ctrl+Shift+F", "file manager"});
    // After the keys for what the entry is: a narrow footer leaves this one out first.
    hints.push_back({"Ctrl+Shift+P", pinned ? QStringLiteral("unpin") : QStringLiteral("pin")});
    hints.push_back({"Esc", "close"});
    return hints;
}

std::optional<KeyHint> undecidedNote(std::int64_t undecided, const QLocale& locale) {
    if (undecided <= 0)
        return std::nullopt;
    if (undecided == 1)
        return KeyHint{QStringLiteral("1 entry not searched"),
                       QStringLiteral("the pattern took too long on it")};
    return KeyHint{grouped(undecided, locale) + QStringLiteral(" entries not searched"),
                   QStringLiteral("the pattern took too long on them")};
}

QString stepPasteLine(const std::vector<int>& digits) {
    QStringList parts;
    for (const int digit : digits)
        parts << QString::number(digit);
    return QStringLiteral("Step paste: ") + parts.join(QStringLiteral(" \u2192 "));
}

} // namespace hollowmere::PanelTexts
