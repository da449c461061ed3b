#include "core/text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace quirn::text {
namespace {

// Decodes one code point at i; invalid bytes decode as negative values and
// advance by one byte.
UChar32 next_code_point(std::string_view s, int32_t& i) {
  UChar32 c;
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, static_cast<int32_t>(s.size()), c);
  return c;
}

bool is_space(UChar32 c) {
  if (c >= 0 && c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return c >= 0 && u_isUWhiteSpace(c);
}

bool is_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

std::string trim(std::string_view s) {
  int32_t begin = 0, end = 0, i = 0;
  bool seen = false;
  while (i < static_cast<int32_t>(s.size())) {
    int32_t start = i;
    UChar32 c = next_code_point(s, i);
    if (!is_space(c)) {
      if (!seen) begin = start;
      seen = true;
      end = i;
    }
  }
  return seen ? std::string(s.substr(begin, end - begin)) : std::string();
}

std::string to_upper(std::string_view s) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())))
      .toUpper(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

std::string to_lower(std::string_view s) {
  // Plain ASCII maps A-Z only; skipping ICU there keeps whole-history
  // analyses fast.
  if (is_ascii(s)) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

// Calls `word(begin, end)` for each run of non-whitespace.
template <typename F>
void for_each_word(std::string_view s, F&& word) {
  int32_t i = 0, word_start = -1;
  const auto n = static_cast<int32_t>(s.size());
  while (i < n) {
    int32_t start = i;
    // ASCII needs no decoding; most dictated text is mostly ASCII.
    auto byte = static_cast<unsigned char>(s[i]);
    UChar32 c = byte < 0x80 ? (++i, byte) : next_code_point(s, i);
    if (is_space(c)) {
      if (word_start >= 0) word(word_start, start);
      word_start = -1;
    } else if (word_start < 0) {
      word_start = start;
    }
  }
  if (word_start >= 0) word(word_start, n);
}

std::vector<std::string_view> split_whitespace(std::string_view s) {
  std::vector<std::string_view> words;
  for_each_word(s, [&](int32_t begin, int32_t end) { words.push_back(s.substr(begin, end - begin)); });
  return words;
}

size_t count_words(std::string_view s) {
  size_t count = 0;
  for_each_word(s, [&](int32_t, int32_t) { ++count; });
  return count;
}

std::string repair_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  int32_t i = 0;
  const auto n = static_cast<int32_t>(s.size());
  while (i < n) {
    int32_t start = i;
    UChar32 c = next_code_point(s, i);
    if (c < 0)
      out += "\xEF\xBF\xBD";
    else
      out.append(s.substr(start, i - start));
  }
  return out;
}

size_t char_count(std::string_view s) {
  size_t count = 0;
  int32_t i = 0;
  while (i < static_cast<int32_t>(s.size())) {
    next_code_point(s, i);
    ++count;
  }
  return count;
}

}  // namespace quirn::text
