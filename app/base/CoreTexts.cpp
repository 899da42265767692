#include "app/base/CoreTexts.hpp"

#include <QCoreApplication>

namespace hollowmere {

namespace {

// Every label the core gives the user, so that the translators see them all.
[[maybe_unused]] constexpr const char* labels[] = {
    // Search modes.
    QT_TRANSLATE_NOOP("CoreTexts", "Fuzzy"),
    QT_TRANSLATE_NOOP("CoreTexts", "Whole words"),
    QT_TRANSLATE_NOOP("CoreTexts", "Regex"),
    QT_TRANSLATE_NOOP("CoreTexts", "Case sensitive"),
    // Type filters.
    QT_TRANSLATE_NOOP("CoreTexts", "Images"),
    QT_TRANSLATE_NOOP("CoreTexts", "Videos"),
    QT_TRANSLATE_NOOP("CoreTexts", "Audio"),
    QT_TRANSLATE_NOOP("CoreTexts", "Files"),
    QT_TRANSLATE_NOOP("CoreTexts", "Folders"),
    QT_TRANSLATE_NOOP("CoreTexts", "Apps"),
    QT_TRANSLATE_NOOP("CoreTexts", "Archives"),
    QT_TRANSLATE_NOOP("CoreTexts", "Documents"),
    QT_TRANSLATE_NOOP("CoreTexts", "Links"),
    QT_TRANSLATE_NOOP("CoreTexts", "Colours"),
    QT_TRANSLATE_NOOP("CoreTexts", "Code"),
    QT_TRANSLATE_NOOP("CoreTexts", "Text"),
    QT_TRANSLATE_NOOP("CoreTexts", "Pinned"),
};

} // namespace

QString previewText(const ClipItem& item) {
    const QString preview = QString::fromStdString(item.preview);
    // The history words an image by its size in English.
    if (item.kind == ClipKind::image && item.width && item.height &&
        preview == QStringLiteral("Image %1\u00D7%2").arg(*item.width).arg(*item.height))
        return QCoreApplication::translate("CoreTexts", "Image %1\u00D7%2")
            .arg(*item.width)
            .arg(*item.height);
    if (item.kind != ClipKind::file || item.lineCount < 2)
        return preview;
    // The history stores the first name and the count of the others in English; the count is
    // the entry's number of paths less one.
    const std::int64_t others = item.lineCount - 1;
    const QString stored = QStringLiteral(" + %1 more").arg(others);
    if (!preview.endsWith(stored))
        return preview;
    return QCoreApplication::translate("CoreTexts", "%1 + %2 more")
        .arg(preview.chopped(stored.size()), QString::number(others));
}

QString coreText(std::string_view label) {
    const std::string text(label);
    return QCoreApplication::translate("CoreTexts", text.c_str());
}

} // namespace hollowmere
