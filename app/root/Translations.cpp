#include "app/root/Translations.hpp"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

// The compiled translations are carried inside the program; a static library's resources are
// linked in only when named.
static void initTranslationResources() {
    Q_INIT_RESOURCE(hollowmere_translations);
}

namespace hollowmere::Translations {

namespace {

const QString resourceFolder = QStringLiteral(":/translations");

void ensureResources() {
    static const bool done = [] {
        initTranslationResources();
        return true;
    }();
    (void)done;
}

} // namespace

void installEnglish(QCoreApplication& app) {
    ensureResources();
    auto* english = new QTranslator(&app);
    if (english->load(QStringLiteral("hollowmere_en"), resourceFolder))
        QCoreApplication::installTranslator(english);
    else
        delete english;
}

std::optional<QLocale> install(QCoreApplication& app, const QLocale& locale) {
    installEnglish(app);
    // Qt's texts first, so that ours are looked up before them.
    auto* qt = new QTranslator(&app);
    if (qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    else
        delete qt;
    auto* own = new QTranslator(&app);
    if (!own->load(locale, QStringLiteral("hollowmere"), QStringLiteral("_"), resourceFolder) ||
        own->language().startsWith(QLatin1String("en"))) {
        delete own;
        return std::nullopt;
    }
    QCoreApplication::installTranslator(own);
    const QLocale language(own->language());
    if (QLocale().language() != language.language())
        QLocale::setDefault(language);
    return language;
}

} // namespace hollowmere::Translations
