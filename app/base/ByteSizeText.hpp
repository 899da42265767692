#pragma once

#include <QLocale>
#include <QString>

#include <cstdint>

namespace hollowmere {

// Sizes in decimal units: "999 bytes", "1 byte", "12.3 kB", "4.5 MB".
QString byteSizeText(std::int64_t bytes, const QLocale& locale = QLocale());

} // namespace hollowmere
