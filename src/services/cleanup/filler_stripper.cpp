/*
 * Removes filler in two stages on one working copy: phrases are erased from it as substrings, then
 * what is left is split into words and rebuilt without the filler words. Phrase matching runs on a
 * lower-cased copy whose bytes map back to the original, so kept text keeps its case. The phrase
 * stage comes first because the word stage rebuilds the spacing and so closes the gaps the cuts
 * leave.
 */
#include "services/cleanup/filler_stripper.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <vector>

#include "core/text.h"

namespace quirn {
namespace {

// Longer phrases come before the phrases they contain.
constexpr std::array<std::string_view, 15> FILLER_PHRASES = {
    "you know what i mean",
    "you know what",
    "i don't know",
    "kind of like",
    "sort of like",
    "at the end of the day",
    "to be honest",
    "if you will",
    "if that makes sense",
    "you know",
    "i mean",
    "i guess",
    "kind of",
    "sort of",
    "a little bit",
};

// "like," is dropped but a bare "like" is kept, as only the entry with the comma exists.
constexpr std::array<std::string_view, 18> FILLER_WORDS = {
    "um",    "umm",        "uh",        "uhh",        "er",        "erm",        "hmm",    "huh",   "ah",
    "like,", "basically,", "actually,", "literally,", "honestly,", "obviously,", "right,", "well,", "so,",
};

// The lower-case form of text[from..], with every byte of it mapped back to
// the original character it came from. Characters are lowered one at a time
// so a character whose lower-case form is longer or shorter (U+0130, the
// Kelvin sign) never shifts where a cut lands.
struct Lowered {
  std::string text;
  // Offsets count from the start of the whole string, not from `from`, so they can be used for
  // erasing directly.
  std::vector<int32_t> source_begin;  // per byte of `text`
  std::vector<int32_t> source_end;
};

Lowered lower_from(std::string_view s, int32_t from) {
  Lowered out;
  const auto n = static_cast<int32_t>(s.size());
  int32_t i = from;
  while (i < n) {
    const int32_t begin = i;
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, n, c);
    std::string lowered;
    // U8_NEXT gives a negative value for ill-formed bytes; they are copied as they are, so the
    // byte map has no holes.
    if (c < 0) {
      lowered.assign(s.substr(begin, i - begin));
    } else if (c < 0x80) {
      lowered.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
    } else {
      icu::UnicodeString(c).toLower(icu::Locale::getRoot()).toUTF8String(lowered);
    }
    for (size_t k = 0; k < lowered.size(); ++k) {
      out.source_begin.push_back(begin);
      out.source_end.push_back(i);
    }
    out.text += lowered;
  }
  return out;
}

// Each cut shortens the string and the search resumes at the cut, so the loop ends; a phrase
// formed by joining text from both sides of a cut is not found.
void cut_phrase(std::string& result, std::string_view phrase) {
  int32_t search_start = 0;
  while (!result.empty() && search_start < static_cast<int32_t>(result.size())) {
    Lowered lowered = lower_from(result, search_start);
    auto at = lowered.text.find(phrase);
    if (at == std::string::npos) return;
    const int32_t begin = lowered.source_begin[at];
    // The exclusive end of the character that gave the last matched byte. With a three-byte Kelvin
    // sign as the K of "you Know", 8 matched bytes erase 10 original ones.
    const int32_t end = lowered.source_end[at + phrase.size() - 1];
    result.erase(begin, end - begin);
    search_start = begin;
  }
}

bool is_filler_word(std::string_view word) {
  auto is_filler = [](std::string_view w) {
    return std::find(FILLER_WORDS.begin(), FILLER_WORDS.end(), w) != FILLER_WORDS.end();
  };
  std::string lower = text::to_lower(word);
  if (is_filler(lower)) return true;
  std::string_view bare = lower;
  auto is_mark = [](char c) { return c == '!' || c == ',' || c == '.' || c == '?'; };
  while (!bare.empty() && is_mark(bare.front())) bare.remove_prefix(1);
  while (!bare.empty() && is_mark(bare.back())) bare.remove_suffix(1);
  return is_filler(bare);
}

}  // namespace

std::string strip_fillers(std::string_view text) {
  std::string result(text);
  for (auto phrase : FILLER_PHRASES) cut_phrase(result, phrase);

  std::string out;
  for (auto word : text::split_whitespace(result)) {
    if (is_filler_word(word)) continue;
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

}  // namespace quirn
