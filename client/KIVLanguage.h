#pragma once
// The language of the app's own texts. It is chosen once at start, from the system's preferred
// languages, before any screen exists; server texts and other people's words are never translated.

#include <QLocale>

// Installs the app's translation for the first of `locale`'s UI languages that has one. English,
// the language the texts are written in, needs none: it ends the search wherever it stands in the
// list. Returns whether a translation is installed; calling it again replaces the previous choice.
bool kivInstallTranslation(const QLocale& locale = QLocale::system());

// The locale whose language the app's texts are shown in: the installed translation's, otherwise
// the system's.
QLocale kivUiLocale();
