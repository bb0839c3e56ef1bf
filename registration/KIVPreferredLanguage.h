#pragma once
// The language a new account starts with, as an ISO 639 code: the one the app chose for its texts
// from the system's languages, or the system's own when the app speaks none of them.

#include "client/KIVLanguage.h"

#include <QLocale>
#include <QString>

// The locale's ISO 639 language code, or "en" when the locale names no language (the C locale).
inline QString kivPreferredLanguage(const QLocale& locale = kivUiLocale())
{
    const QLocale::Language language = locale.language();
    if (language == QLocale::C || language == QLocale::AnyLanguage)
        return QStringLiteral("en");
    const QString code = QLocale::languageToCode(language, QLocale::ISO639);
    return code.isEmpty() ? QStringLiteral("en") : code;
}
