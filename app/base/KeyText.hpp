#pragma once

#include <QString>

namespace hollowmere {

// A key or key combination named as the desktop names it to the user ("Ctrl+C", in German
// "Strg+C"), from its portable spelling. A spelling Qt does not know is shown as given.
QString keyText(const char* portable);

} // namespace hollowmere
