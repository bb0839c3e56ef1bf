#pragma once
// The language of the app's own texts. It is chosen once at start, from the system's preferred
// languages, before any screen exists; server texts and other people's words are never translated.

#include <QLocale>

// Installs the app's translation for the first of `locale`'s UI languages that has one, and Qt's
// own for that language where the system has it. English, the language the texts are written in,
// needs none: it ends the search wherever it stands in the list. Returns whether a translation of
// the app is installed; calling it again replaces the previous choice.
bool kivInstallTranslation(const QLocale& locale = QLocale::system());

// The locale of the language the app's texts are shown in: the first of the system's languages
// that the app speaks (English or a translation). When it speaks none of them the texts are
// English, and this is the system's locale: the language the person prefers all the same.
QLocale kivUiLocale();
