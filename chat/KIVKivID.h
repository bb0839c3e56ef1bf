#pragma once
// A Kiv ID as the user types it, and the form the service knows it by.

#include <QString>

// Trims Unicode white space, drops one leading "@", lower-cases with the Unicode mapping.
QString kivNormalisedKivID(const QString& typed);
// A letter or "_" first, then 3 to 31 letters, digits or "_", all lower-case ASCII.
bool kivIsValidKivID(const QString& kivID);
