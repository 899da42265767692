#pragma once

#include <QLocale>

#include <optional>

class QCoreApplication;

namespace hollowmere::Translations {

// Installs the English plural forms the source texts leave to a translation ("1 file",
// "2 files"): every run needs them, whatever the language.
void installEnglish(QCoreApplication& app);

// Installs the translation of the user's language (the first of `locale`'s interface
// languages that has one) and Qt's own for its dialogs, over the English plural forms. Numbers,
// dates and sizes then follow the locale; when it names another language than the translation
// found, they follow the translation's, so that no sentence mixes two languages. Answers the
// language installed, if any.
std::optional<QLocale> install(QCoreApplication& app, const QLocale& locale = QLocale::system());

} // namespace hollowmere::Translations
