/*
 * Reworks UTF-8 text for comparing names, cleaning up text for display and splitting it into
 * words, with ICU supplying the character data. Lower-casing and key building convert the whole
 * text to UTF-16 and back, while replacing and splitting step through the bytes and cut slices out
 * of the input. No state is kept between calls.
 */
#include "support/unicode_text.hpp"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace velmorrane::installer {

std::string unicode_lowercase(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

// A name with U+00C9 and one with E followed by U+0301 both end up as e followed by U+0301, so
// their keys are equal.
std::string caseless_file_name_key(std::string_view name) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
  // The status check also guards the pointer: when the instance could not be had, nfd must not be
  // used.
  if (U_SUCCESS(status)) text = nfd->normalize(text, status);
  text.foldCase(U_FOLD_CASE_DEFAULT);
  if (U_SUCCESS(status)) text = nfd->normalize(text, status);
  // ICU's normalisation data is part of the library; were it missing, the
  // key would still fold letter case.
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::string replace_code_points(std::string_view text, const std::function<bool(char32_t)>& replace,
                                std::string_view replacement) {
  static constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t at = i;
    UChar32 c;
    // Moves i past one sequence, at least one byte, so the loop ends; c is negative when the bytes
    // are ill-formed.
    U8_NEXT(bytes, i, length, c);
    const char32_t point = c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
    // An empty function replaces nothing. Ill-formed bytes are offered to it as U+FFFD first, so
    // "a\xFF" becomes "a" plus either the replacement or the three bytes of U+FFFD.
    if (replace && replace(point))
      out += replacement;
    else if (c < 0)
      out += REPLACEMENT_CHARACTER;
    else
      out.append(text.substr(static_cast<size_t>(at), static_cast<size_t>(i - at)));
  }
  return out;
}

std::string controls_as_spaces(std::string_view text) {
  return replace_code_points(
      text,
      [](char32_t c) {
        switch (u_charType(static_cast<UChar32>(c))) {
          case U_CONTROL_CHAR:
          case U_FORMAT_CHAR:
          case U_LINE_SEPARATOR:
          case U_PARAGRAPH_SEPARATOR: return true;
          default: return false;
        }
      },
      " ");
}

bool is_unicode_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

// The views point into the caller's text, which must outlive them.
std::vector<std::string_view> unicode_words(std::string_view text) {
  std::vector<std::string_view> words;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  // Start of the word being read, or -1 between words; runs of white space therefore yield no
  // empty words.
  int32_t word_start = -1;
  while (i < length) {
    const int32_t at = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    const bool space = c >= 0 && u_isUWhiteSpace(c);
    if (space && word_start >= 0) {
      words.push_back(text.substr(static_cast<size_t>(word_start), static_cast<size_t>(at - word_start)));
      word_start = -1;
    } else if (!space && word_start < 0) {
      word_start = at;
    }
  }
  // A word that reaches the end has no space to close it: in "ab  c", "ab" is pushed at offset 2
  // and "c" here.
  if (word_start >= 0) words.push_back(text.substr(static_cast<size_t>(word_start)));
  return words;
}

}  // namespace velmorrane::installer
