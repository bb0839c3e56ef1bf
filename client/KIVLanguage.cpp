#include "client/KIVLanguage.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTranslator>

namespace {

// Owned by the application object, so it goes away with it.
QPointer<QTranslator> installed;

} // namespace

bool kivInstallTranslation(const QLocale& locale)
{
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
    }
    for (const QString& tag : locale.uiLanguages()) {
        if (QLocale(tag).language() == QLocale::English)
            return false;
        // "de-AT" tries kivone_de_AT.qm, then kivone_de.qm.
        auto* translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(QStringLiteral("kivone_") + QString(tag).replace(QLatin1Char('-'), QLatin1Char('_')),
                             QStringLiteral(":/i18n"))) {
            QCoreApplication::installTranslator(translator);
            installed = translator;
            return true;
        }
        delete translator;
    }
    return false;
}

QLocale kivUiLocale()
{
    return installed ? QLocale(installed->language()) : QLocale::system();
}
