#pragma once
// The language a new account starts with: the one the app shows its texts in, as an ISO 639 code.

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
