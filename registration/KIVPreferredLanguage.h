#pragma once
// The language a new account starts with: the device's, as an ISO 639 code.

#include <QLocale>
#include <QString>

// The locale's ISO 639 language code, or "en" when the locale names no language (the C locale).
inline QString kivPreferredLanguage(const QLocale& locale = QLocale::system())
{
    const QLocale::Language language = locale.language();
    if (language == QLocale::C || language == QLocale::AnyLanguage)
        return QStringLiteral("en");
    const QString code = QLocale::languageToCode(language, QLocale::ISO639);
    return code.isEmpty() ? QStringLiteral("en") : code;
}
