#include "app/base/ByteSizeText.hpp"

namespace hollowmere {

QString byteSizeText(std::int64_t bytes, const QLocale& locale) {
    if (bytes < 1000)
        return locale.toString(static_cast<qlonglong>(bytes)) +
               (bytes == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    return locale.formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

} // namespace hollowmere
