#include "services/style_analysis.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

#include "core/text.h"

namespace quirn::user_profile {
namespace {

using namespace std::string_view_literals;

// Searched as plain substrings of the lower-cased text (no word boundaries).
constexpr std::array FILLER_PHRASES = {
    "um"sv,       "uh"sv,       "like"sv,      "you know"sv, "basically"sv, "actually"sv, "literally"sv,
    "honestly"sv, "obviously"sv, "kind of"sv,  "sort of"sv,  "i mean"sv,    "well"sv,
};
constexpr std::array HEDGE_PHRASES = {
    "maybe"sv,   "perhaps"sv, "might"sv,     "could"sv,   "possibly"sv,   "probably"sv, "i think"sv,      "i guess"sv,
    "i suppose"sv, "kind of"sv, "sort of"sv, "a bit"sv,   "a little"sv,   "not sure"sv, "i don't know"sv,
};
constexpr std::array PASSIVE_PHRASES = {
    "is being"sv,   "was being"sv, "has been"sv,  "have been"sv, "had been"sv,   "will be"sv,   "is done"sv,
    "was done"sv,   "is used"sv,   "was used"sv,  "is called"sv, "was called"sv, "is made"sv,   "was made"sv,
    "is set"sv,     "was set"sv,   "is shown"sv,  "was shown"sv, "been set"sv,   "been done"sv, "been made"sv,
    "been used"sv,  "been called"sv, "gets done"sv, "gets used"sv, "gets called"sv, "gets set"sv,
};

// Compared whole with normalised words.
constexpr std::array COMMAND_WORDS = {
    "add"sv,    "make"sv,   "create"sv, "put"sv,   "move"sv,      "change"sv, "update"sv,  "remove"sv,  "delete"sv,
    "set"sv,    "fix"sv,    "use"sv,    "try"sv,   "open"sv,      "close"sv,  "check"sv,   "run"sv,     "build"sv,
    "install"sv, "configure"sv, "please"sv, "can"sv, "could"sv,    "let"sv,    "show"sv,    "tell"sv,    "give"sv,
    "take"sv,   "keep"sv,   "stop"sv,   "start"sv, "ensure"sv,    "replace"sv, "implement"sv,
};
constexpr std::array STARTER_STOP_WORDS = {
    "the"sv, "a"sv,     "an"sv, "this"sv, "that"sv, "it"sv,  "we"sv,   "they"sv, "he"sv, "she"sv, "my"sv,
    "our"sv, "your"sv, "there"sv, "if"sv, "when"sv, "for"sv, "with"sv, "in"sv,   "on"sv, "at"sv,
};
constexpr std::array FIRST_PERSON_WORDS = {
    "i"sv, "my"sv, "me"sv, "i'm"sv, "i'd"sv, "i've"sv, "i'll"sv, "mine"sv, "myself"sv,
};
constexpr std::array SECOND_PERSON_WORDS = {
    "you"sv, "your"sv, "yours"sv, "you'd"sv, "you're"sv, "you've"sv, "you'll"sv, "yourself"sv,
};
constexpr std::array CONJUNCTION_WORDS = {
    "and"sv, "but"sv, "so"sv, "or"sv, "yet"sv, "now"sv, "then"sv, "also"sv, "because"sv,
};
// Marks of a contraction within a lower-cased word; 's is deliberately absent
// (it's, John's). Only the ASCII apostrophe counts.
constexpr std::array CONTRACTION_MARKS = {"'t"sv, "'m"sv, "'re"sv, "'ve"sv, "'ll"sv, "'d"sv};

constexpr size_t RUN_ON_ABOVE = 25;
constexpr size_t FRAGMENT_BELOW = 4;
constexpr size_t MAX_STARTERS = 5;

template <size_t N>
bool is_one_of(const std::array<std::string_view, N>& words, std::string_view word) {
  return std::ranges::find(words, word) != words.end();
}

// Non-overlapping occurrences, each search resuming after the previous match.
uint64_t count_occurrences(std::string_view haystack, std::string_view phrase) {
  uint64_t count = 0;
  for (size_t at = haystack.find(phrase); at != std::string_view::npos;
       at = haystack.find(phrase, at + phrase.size()))
    ++count;
  return count;
}

template <size_t N>
uint64_t count_phrases(std::string_view haystack, const std::array<std::string_view, N>& phrases) {
  uint64_t total = 0;
  for (auto phrase : phrases) total += count_occurrences(haystack, phrase);
  return total;
}

bool is_letter(UChar32 c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return u_isUAlphabetic(c);
}

// Strips leading and trailing non-letters of an already lower-cased word.
std::string_view strip_non_letters(std::string_view word) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(word.data());
  const auto length = static_cast<int32_t>(word.size());
  int32_t begin = 0;
  while (begin < length) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    if (is_letter(c)) break;
    begin = next;
  }
  int32_t end = length;
  while (end > begin) {
    int32_t previous = end;
    UChar32 c;
    U8_PREV(bytes, begin, previous, c);
    if (is_letter(c)) break;
    end = previous;
  }
  return word.substr(begin, end - begin);
}

bool has_contraction_mark(std::string_view lowered_word) {
  return std::ranges::any_of(CONTRACTION_MARKS,
                             [&](std::string_view mark) { return lowered_word.find(mark) != std::string_view::npos; });
}

// Pieces between ".", "!" and "?" that hold something besides white space.
std::vector<std::string_view> split_sentences(std::string_view text) {
  std::vector<std::string_view> sentences;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of(".!?", start);
    if (end == std::string_view::npos) end = text.size();
    auto piece = text.substr(start, end - start);
    if (!text::split_whitespace(piece).empty()) sentences.push_back(piece);
    start = end + 1;
  }
  return sentences;
}

using FrequencyTable = std::unordered_map<std::string, uint64_t>;

struct Counts {
  uint64_t words = 0;
  uint64_t sentence_units = 0;
  uint64_t word_bytes = 0;
  uint64_t commas = 0;
  uint64_t questions = 0;
  uint64_t exclamations = 0;
  uint64_t first_person = 0;
  uint64_t second_person = 0;
  uint64_t conjunction_starts = 0;
  uint64_t contractions = 0;
  uint64_t fillers = 0;
  uint64_t hedges = 0;
  uint64_t passives = 0;
  uint64_t run_ons = 0;
  uint64_t fragments = 0;
  uint64_t imperative_texts = 0;
  uint64_t question_texts = 0;
  uint64_t descriptive_texts = 0;
  std::vector<uint64_t> sentence_lengths;
  FrequencyTable word_table;
  FrequencyTable pair_table;
  FrequencyTable opener_table;
};

void analyze_sentence(std::string_view sentence, Counts& counts) {
  auto words = text::split_whitespace(sentence);
  const size_t n = words.size();
  counts.sentence_lengths.push_back(n);
  if (n > RUN_ON_ABOVE) ++counts.run_ons;
  if (n < FRAGMENT_BELOW) ++counts.fragments;
  for (size_t i = 0; i < n; ++i) {
    auto normalized = normalize_word(words[i]);
    if (is_one_of(FIRST_PERSON_WORDS, normalized)) ++counts.first_person;
    if (is_one_of(SECOND_PERSON_WORDS, normalized)) ++counts.second_person;
    // A single ASCII letter (i, a) or nothing at all is no opener.
    if (i == 0 && normalized.size() >= 2) {
      if (is_one_of(CONJUNCTION_WORDS, normalized)) ++counts.conjunction_starts;
      ++counts.opener_table[std::move(normalized)];
    }
  }
}

void analyze_text(std::string_view original, Counts& counts) {
  auto words = text::split_whitespace(original);
  counts.words += words.size();
  counts.commas += static_cast<uint64_t>(std::ranges::count(original, ','));

  std::vector<std::string> normalized;
  normalized.reserve(words.size());
  for (auto word : words) {
    auto lowered = text::to_lower(word);
    if (has_contraction_mark(lowered)) ++counts.contractions;
    auto stripped = std::string(strip_non_letters(lowered));
    if (!stripped.empty()) {
      ++counts.word_table[stripped];
      counts.word_bytes += stripped.size();
    }
    normalized.push_back(std::move(stripped));
  }
  // Pair keys are formed even around empty forms, so "yes - no" yields
  // "yes " and " no".
  std::string key;
  for (size_t i = 0; i + 1 < normalized.size(); ++i) {
    key.assign(normalized[i]).append(" ").append(normalized[i + 1]);
    ++counts.pair_table[key];
  }

  auto lowered = text::to_lower(original);
  counts.fillers += count_phrases(lowered, FILLER_PHRASES);
  counts.hedges += count_phrases(lowered, HEDGE_PHRASES);
  counts.passives += count_phrases(lowered, PASSIVE_PHRASES);

  auto sentences = split_sentences(original);
  auto questions = static_cast<uint64_t>(std::ranges::count(original, '?'));
  auto exclamations = static_cast<uint64_t>(std::ranges::count(original, '!'));
  if (questions > 0) ++counts.question_texts;
  if (!normalized.empty()) {
    bool command = is_one_of(COMMAND_WORDS, normalized.front());
    if (command)
      ++counts.imperative_texts;
    else if (questions == 0)
      ++counts.descriptive_texts;
  }
  counts.sentence_units += std::max<uint64_t>(sentences.size(), 1);
  for (auto sentence : sentences) analyze_sentence(sentence, counts);
  counts.questions += questions;
  counts.exclamations += exclamations;
}

// Openers seen at least twice, minus stop words, most frequent first. Equal
// counts are ordered by the word's bytes so the result is the same on every
// run (the table's own order is not).
std::vector<std::string> frequent_starters(const FrequencyTable& openers) {
  std::vector<std::pair<std::string_view, uint64_t>> candidates;
  for (const auto& [word, count] : openers)
    if (count > 1 && !is_one_of(STARTER_STOP_WORDS, word)) candidates.emplace_back(word, count);
  std::ranges::sort(candidates, [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  std::vector<std::string> starters;
  for (size_t i = 0; i < candidates.size() && i < MAX_STARTERS; ++i) starters.emplace_back(candidates[i].first);
  return starters;
}

std::string_view dominant_type(const Counts& counts, double texts) {
  if (static_cast<double>(counts.imperative_texts) / texts > 0.4) return DOMINANT_INSTRUCTIONS;
  if (static_cast<double>(counts.question_texts) / texts > 0.3) return DOMINANT_QUESTIONS;
  if (static_cast<double>(counts.descriptive_texts) / texts > 0.5) return DOMINANT_DESCRIPTIONS;
  return DOMINANT_MIX;
}

}  // namespace

std::string normalize_word(std::string_view word) {
  return std::string(strip_non_letters(text::to_lower(word)));
}

CommunicationAnalysis analyze_communication(const std::vector<std::string>& texts) {
  Counts counts;
  for (const auto& text : texts) analyze_text(text, counts);

  const auto as_double = [](uint64_t v) { return static_cast<double>(v); };
  const double words = as_double(std::max<uint64_t>(counts.words, 1));
  const double sentences = as_double(std::max<uint64_t>(counts.sentence_units, 1));
  // Callers pass at least one text; max() keeps a stray empty call finite.
  const double text_count = as_double(std::max<size_t>(texts.size(), 1));

  CommunicationAnalysis a;
  a.avg_words_per_sentence = words / sentences;
  a.avg_words_per_transcription = words / text_count;
  if (counts.sentence_lengths.size() >= 2) {
    // Centred on avg_words_per_sentence, not on the mean of the lengths.
    double sum = 0;
    for (uint64_t length : counts.sentence_lengths) {
      double d = as_double(length) - a.avg_words_per_sentence;
      sum += d * d;
    }
    a.sentence_length_spread = std::sqrt(sum / as_double(counts.sentence_lengths.size()));
  }
  a.questions_per_sentence = as_double(counts.questions) / sentences;
  a.exclamations_per_sentence = as_double(counts.exclamations) / sentences;
  a.commas_per_sentence = as_double(counts.commas) / sentences;
  a.first_person_rate = as_double(counts.first_person) / words;
  a.second_person_rate = as_double(counts.second_person) / words;
  a.conjunction_start_rate = as_double(counts.conjunction_starts) / sentences;
  a.contraction_rate = as_double(counts.contractions) / words;
  a.filler_rate = as_double(counts.fillers) / words;
  a.hedge_rate = as_double(counts.hedges) / words;
  a.run_on_rate = as_double(counts.run_ons) / sentences;
  a.fragment_rate = as_double(counts.fragments) / sentences;
  a.passive_rate = as_double(counts.passives) / sentences;
  auto repeated = std::ranges::count_if(counts.pair_table, [](const auto& entry) { return entry.second > 2; });
  a.repetition_ratio =
      as_double(static_cast<uint64_t>(repeated)) / as_double(std::max<size_t>(counts.pair_table.size(), 1));
  a.avg_word_length = as_double(counts.word_bytes) / words;
  a.lexical_diversity = as_double(counts.word_table.size()) / words;
  a.transcriptions_analyzed = texts.size();
  a.frequent_starters = frequent_starters(counts.opener_table);
  a.dominant_type = dominant_type(counts, text_count);
  return a;
}

}  // namespace quirn::user_profile
