#include "app/base/ByteSizeText.hpp"

#include <QCoreApplication>

namespace hollowmere {

QString byteSizeText(std::int64_t bytes, const QLocale& locale) {
    if (bytes < 1000) {
        // Below 1000 the count fits an int; negative sizes take the form of many.
        const int count = bytes < 0 ? 0 : static_cast<int>(bytes);
        return QCoreApplication::translate("ByteSizeText", "%1 bytes", nullptr, count)
            .arg(locale.toString(static_cast<qlonglong>(bytes)));
    }
    return locale.formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

} // namespace hollowmere
