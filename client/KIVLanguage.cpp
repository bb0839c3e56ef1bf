#include "client/KIVLanguage.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>
#include <optional>

namespace {

// Owned by the application object, so they go away with it.
QPointer<QTranslator> installed;
QPointer<QTranslator> installedQt;
// The language the texts are shown in, once one of the system's languages is one the app speaks.
std::optional<QLocale> chosen;

void forget(QPointer<QTranslator>& translator)
{
    if (translator) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
}

} // namespace

bool kivInstallTranslation(const QLocale& locale)
{
    forget(installed);
    forget(installedQt);
    chosen.reset();
    for (const QString& tag : locale.uiLanguages()) {
        const QLocale candidate(tag);
        if (candidate.language() == QLocale::English) {
            chosen = candidate;
            return false;
        }
        // "de-AT" tries kivone_de_AT.qm, then kivone_de.qm.
        auto* translator = new QTranslator(QCoreApplication::instance());
        if (!translator->load(QStringLiteral("kivone_") + QString(tag).replace(QLatin1Char('-'), QLatin1Char('_')),
                              QStringLiteral(":/i18n"))) {
            delete translator;
            continue;
        }
        QCoreApplication::installTranslator(translator);
        installed = translator;
        chosen = candidate;
        // Qt's own texts (a failed connection, the command line's help) in the same language,
        // from Qt's catalogs where the system has them; without them they stay English.
        auto* qt = new QTranslator(QCoreApplication::instance());
        if (qt->load(candidate, QStringLiteral("qt"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            QCoreApplication::installTranslator(qt);
            installedQt = qt;
        } else {
            delete qt;
        }
        return true;
    }
    return false;
}

QLocale kivUiLocale()
{
    return chosen.value_or(QLocale::system());
}
