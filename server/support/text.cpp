/*
 * Unicode helpers for UTF-8 text. Counting works on the bytes directly; trimming, lower-casing and
 * search folding convert to ICU's UTF-16 strings and back.
 */
#include "support/text.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace kivd::text {

std::size_t scalar_count(std::string_view utf8) {
  std::size_t count = 0;
  // For "é", bytes C3 A9, C3 counts and the continuation byte A9 does not, giving 1.
  for (unsigned char byte : utf8)
    if ((byte & 0xC0) != 0x80) ++count;  // every scalar has exactly one lead byte
  return count;
}

std::string trim(std::string_view utf8) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), utf8.size()));
  int32_t start = 0;
  int32_t end = s.length();
  while (start < end && u_isUWhiteSpace(s.char32At(start))) start = s.moveIndex32(start, 1);
  while (end > start) {
    // Steps back a whole code point, so a surrogate pair is never split. Text that is all white
    // space ends with start equal to end and yields an empty string.
    int32_t previous = s.moveIndex32(end, -1);
    if (!u_isUWhiteSpace(s.char32At(previous))) break;
    end = previous;
  }
  std::string out;
  s.tempSubStringBetween(start, end).toUTF8String(out);
  return out;
}

std::string lower(std::string_view utf8) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), utf8.size()));
  std::string out;
  s.toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

std::string search_key(std::string_view utf8) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* folding = icu::Normalizer2::getNFKCCasefoldInstance(status);
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), utf8.size()));
  // Without ICU's folding data the key falls back to plain lower-casing instead of failing.
  if (U_FAILURE(status)) return lower(utf8);
  icu::UnicodeString folded = folding->normalize(s, status);
  if (U_FAILURE(status)) return lower(utf8);
  std::string out;
  folded.toUTF8String(out);
  return out;
}

}  // namespace kivd::text
