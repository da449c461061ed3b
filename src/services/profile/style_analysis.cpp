#include "services/profile/style_analysis.h"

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
    "um"sv,       "uh"sv,        "like"sv,    "you know"sv, "basically"sv, "actually"sv, "literally"sv,
    "honestly"sv, "obviously"sv, "kind of"sv, "sort of"sv,  "i mean"sv,    "well"sv,
};
constexpr std::array HEDGE_PHRASES = {
    "maybe"sv,     "perhaps"sv, "might"sv,   "could"sv, "possibly"sv, "probably"sv, "i think"sv,      "i guess"sv,
    "i suppose"sv, "kind of"sv, "sort of"sv, "a bit"sv, "a little"sv, "not sure"sv, "i don't know"sv,
};
constexpr std::array PASSIVE_PHRASES = {
    "is being"sv,  "was being"sv,   "has been"sv,  "have been"sv, "had been"sv,    "will be"sv,   "is done"sv,
    "was done"sv,  "is used"sv,     "was used"sv,  "is called"sv, "was called"sv,  "is made"sv,   "was made"sv,
    "is set"sv,    "was set"sv,     "is shown"sv,  "was shown"sv, "been set"sv,    "been done"sv, "been made"sv,
    "been used"sv, "been called"sv, "gets done"sv, "gets used"sv, "gets called"sv, "gets set"sv,
};

// Compared whole with normalised words.
constexpr std::array COMMAND_WORDS = {
    "add"sv,     "make"sv,      "create"sv, "put"sv,   "move"sv,   "change"sv,  "update"sv,    "remove"sv, "delete"sv,
    "set"sv,     "fix"sv,       "use"sv,    "try"sv,   "open"sv,   "close"sv,   "check"sv,     "run"sv,    "build"sv,
    "install"sv, "configure"sv, "please"sv, "can"sv,   "could"sv,  "let"sv,     "show"sv,      "tell"sv,   "give"sv,
    "take"sv,    "keep"sv,      "stop"sv,   "start"sv, "ensure"sv, "replace"sv, "implement"sv,
};
constexpr std::array STARTER_STOP_WORDS = {
    "the"sv, "a"sv,    "an"sv,    "this"sv, "that"sv, "it"sv,  "we"sv,   "they"sv, "he"sv, "she"sv, "my"sv,
    "our"sv, "your"sv, "there"sv, "if"sv,   "when"sv, "for"sv, "with"sv, "in"sv,   "on"sv, "at"sv,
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

// Counts the phrases of the three lists in one pass over a lower-cased text.
// Each phrase's occurrences are its non-overlapping matches from the left
// (each search resumes right after the previous match), as if every phrase
// were searched on its own; a phrase in two lists counts in both.
class PhraseCounter {
 public:
  PhraseCounter() {
    add(FILLER_PHRASES, &PhraseHits::fillers);
    add(HEDGE_PHRASES, &PhraseHits::hedges);
    add(PASSIVE_PHRASES, &PhraseHits::passives);
  }

  struct PhraseHits {
    uint64_t fillers = 0;
    uint64_t hedges = 0;
    uint64_t passives = 0;
  };

  PhraseHits count(std::string_view lowered) const {
    PhraseHits hits;
    std::array<size_t, MAX_PHRASES> resume_at{};
    for (size_t i = 0; i < lowered.size(); ++i) {
      for (uint8_t index : by_first_byte_[static_cast<unsigned char>(lowered[i])]) {
        const Phrase& phrase = phrases_[index];
        if (i < resume_at[index] || lowered.compare(i, phrase.text.size(), phrase.text) != 0) continue;
        resume_at[index] = i + phrase.text.size();
        for (auto list : phrase.lists)
          if (list) ++(hits.*list);
      }
    }
    return hits;
  }

 private:
  static constexpr size_t MAX_PHRASES = 64;
  static_assert(FILLER_PHRASES.size() + HEDGE_PHRASES.size() + PASSIVE_PHRASES.size() <= MAX_PHRASES);
  using List = uint64_t PhraseHits::*;
  struct Phrase {
    std::string_view text;
    std::array<List, 2> lists{};  // the lists the phrase stands in
  };

  template <size_t N>
  void add(const std::array<std::string_view, N>& list_phrases, List list) {
    for (auto text : list_phrases) {
      auto same = std::ranges::find(phrases_, text, &Phrase::text);
      if (same != phrases_.end()) {
        same->lists[1] = list;
        continue;
      }
      by_first_byte_[static_cast<unsigned char>(text[0])].push_back(static_cast<uint8_t>(phrases_.size()));
      phrases_.push_back(Phrase{text, {list, nullptr}});
    }
  }

  std::vector<Phrase> phrases_;
  std::array<std::vector<uint8_t>, 256> by_first_byte_;
};

const PhraseCounter& phrase_counter() {
  static const PhraseCounter counter;
  return counter;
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

// The normalised form of `word`, lower-cased into `buffer` (reused between
// calls, so plain ASCII words cost no allocation).
std::string_view normalize_into(std::string_view word, std::string& buffer) {
  bool ascii = std::ranges::all_of(word, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    buffer.assign(word);
    for (char& c : buffer)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  } else {
    buffer = text::to_lower(word);
  }
  return strip_non_letters(buffer);
}

bool has_contraction_mark(std::string_view lowered_word) {
  return std::ranges::any_of(CONTRACTION_MARKS,
                             [&](std::string_view mark) { return lowered_word.find(mark) != std::string_view::npos; });
}

struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using FrequencyTable = std::unordered_map<std::string, uint64_t, StringHash, std::equal_to<>>;

// Distinct non-empty normalised words, each with an id and a count. A word
// pair is kept as the ids of its two words (EMPTY_WORD for an empty form):
// forms hold no white space, so this is the same key as the two forms joined
// by one space, without building that text.
constexpr uint32_t EMPTY_WORD = UINT32_MAX;

class WordTable {
 public:
  uint32_t add(std::string_view word) {
    auto it = ids_.find(word);
    if (it == ids_.end()) it = ids_.emplace(std::string(word), static_cast<uint32_t>(ids_.size())).first;
    return it->second;
  }
  size_t size() const { return ids_.size(); }

 private:
  std::unordered_map<std::string, uint32_t, StringHash, std::equal_to<>> ids_;
};

uint64_t pair_key(uint32_t first, uint32_t second) { return (static_cast<uint64_t>(first) << 32) | second; }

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
  WordTable word_table;
  std::unordered_map<uint64_t, uint64_t> pair_table;
  FrequencyTable opener_table;
  std::string buffer;  // scratch for normalising one word
};

// Returns false when the piece holds no word and so is no sentence.
bool analyze_sentence(std::string_view piece, Counts& counts) {
  auto words = text::split_whitespace(piece);
  const size_t n = words.size();
  if (n == 0) return false;
  counts.sentence_lengths.push_back(n);
  if (n > RUN_ON_ABOVE) ++counts.run_ons;
  if (n < FRAGMENT_BELOW) ++counts.fragments;
  for (size_t i = 0; i < n; ++i) {
    auto normalized = normalize_into(words[i], counts.buffer);
    if (is_one_of(FIRST_PERSON_WORDS, normalized)) ++counts.first_person;
    if (is_one_of(SECOND_PERSON_WORDS, normalized)) ++counts.second_person;
    // A single ASCII letter (i, a) or nothing at all is no opener.
    if (i == 0 && normalized.size() >= 2) {
      if (is_one_of(CONJUNCTION_WORDS, normalized)) ++counts.conjunction_starts;
      auto it = counts.opener_table.find(normalized);
      if (it == counts.opener_table.end()) it = counts.opener_table.emplace(std::string(normalized), 0).first;
      ++it->second;
    }
  }
  return true;
}

void analyze_text(std::string_view original, Counts& counts) {
  auto words = text::split_whitespace(original);
  counts.words += words.size();
  counts.commas += static_cast<uint64_t>(std::ranges::count(original, ','));

  uint32_t previous = EMPTY_WORD;
  bool is_command = false;
  for (size_t i = 0; i < words.size(); ++i) {
    auto normalized = normalize_into(words[i], counts.buffer);
    // The buffer holds the whole lower-cased word; marks are searched there.
    if (has_contraction_mark(counts.buffer)) ++counts.contractions;
    uint32_t id = EMPTY_WORD;
    if (!normalized.empty()) {
      id = counts.word_table.add(normalized);
      counts.word_bytes += normalized.size();
    }
    if (i == 0) is_command = is_one_of(COMMAND_WORDS, normalized);
    if (i > 0) ++counts.pair_table[pair_key(previous, id)];
    previous = id;
  }

  auto hits = phrase_counter().count(text::to_lower(original));
  counts.fillers += hits.fillers;
  counts.hedges += hits.hedges;
  counts.passives += hits.passives;

  auto questions = static_cast<uint64_t>(std::ranges::count(original, '?'));
  auto exclamations = static_cast<uint64_t>(std::ranges::count(original, '!'));
  if (questions > 0) ++counts.question_texts;
  if (!words.empty()) {
    if (is_command)
      ++counts.imperative_texts;
    else if (questions == 0)
      ++counts.descriptive_texts;
  }

  // Sentences are the pieces between ".", "!" and "?" (and after the last
  // one) that hold a word; a text without any is still one sentence unit.
  uint64_t sentences = 0;
  size_t start = 0;
  while (start <= original.size()) {
    size_t end = std::min(original.find_first_of(".!?", start), original.size());
    if (analyze_sentence(original.substr(start, end - start), counts)) ++sentences;
    start = end + 1;
  }
  counts.sentence_units += std::max<uint64_t>(sentences, 1);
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
  std::string buffer;
  return std::string(normalize_into(word, buffer));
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
