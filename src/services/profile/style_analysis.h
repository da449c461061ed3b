// Measures how the user speaks, from the texts of the dictation history.
//
// A pure function: no store, no log, no failure path, no state kept between
// calls. Rates are per word, per sentence unit or per text as each field
// says; all arithmetic is in double precision on 64-bit counts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quirn::user_profile {

struct CommunicationAnalysis {
  // Sentence openers seen at least twice that are not stop words, at most 5,
  // most frequent first; equally frequent openers in ascending byte order.
  std::vector<std::string> frequent_starters;
  // One of DOMINANT_INSTRUCTIONS, DOMINANT_QUESTIONS, DOMINANT_DESCRIPTIONS,
  // DOMINANT_MIX.
  std::string dominant_type;
  double avg_words_per_sentence = 0;
  double avg_words_per_transcription = 0;
  double sentence_length_spread = 0;  // around avg_words_per_sentence
  double questions_per_sentence = 0;
  double exclamations_per_sentence = 0;
  double commas_per_sentence = 0;
  double first_person_rate = 0;
  double second_person_rate = 0;
  double conjunction_start_rate = 0;
  double contraction_rate = 0;
  double filler_rate = 0;
  double hedge_rate = 0;
  double run_on_rate = 0;    // sentences of more than 25 words
  double fragment_rate = 0;  // sentences of fewer than 4 words
  double repetition_ratio = 0;
  double avg_word_length = 0;  // UTF-8 bytes per word
  double lexical_diversity = 0;
  double passive_rate = 0;
  uint64_t transcriptions_analyzed = 0;
};

inline constexpr std::string_view DOMINANT_INSTRUCTIONS = "instructions and requests";
inline constexpr std::string_view DOMINANT_QUESTIONS = "questions and inquiries";
inline constexpr std::string_view DOMINANT_DESCRIPTIONS = "descriptions and explanations";
inline constexpr std::string_view DOMINANT_MIX = "a mix of instructions, questions, and descriptions";

// Analyses `texts` (at least one; the history, oldest first). The result does
// not depend on the order of the texts.
CommunicationAnalysis analyze_communication(const std::vector<std::string>& texts);

// A word lower-cased (full Unicode mapping) and stripped of every leading and
// trailing character that is not a letter (Unicode Alphabetic); inner
// characters stay. "So," -> "so", "I'm" -> "i'm", "..." -> "".
std::string normalize_word(std::string_view word);

}  // namespace quirn::user_profile
