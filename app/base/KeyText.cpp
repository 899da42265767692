/*
 * Turns a portable key spelling into the desktop's native wording, and falls back to the spelling
 * itself when Qt parses nothing or renders an empty string.
 */
#include "app/base/KeyText.hpp"

#include <QKeySequence>

namespace hollowmere {

QString keyText(const char* portable) {
    const QString spelled = QString::fromLatin1(portable);
    const QKeySequence sequence(spelled, QKeySequence::PortableText);
    const QString native = sequence.toString(QKeySequence::NativeText);
    return sequence.isEmpty() || native.isEmpty() ? spelled : native;
}

} // namespace hollowmere
