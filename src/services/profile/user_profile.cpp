#include "services/profile/user_profile.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cmath>
#include <cstdint>

#include "core/log.h"

namespace quirn::user_profile {
namespace {

constexpr const char* TARGET = "quirn_lib::services::user_profile";

// The second forms of the spread and contraction rules need more texts than
// this; no other rule looks at the number of texts.
constexpr size_t UNIFORMITY_MIN_TEXTS_ABOVE = 8;

// Nearest whole number, an exact half going to the even neighbour (12.5 -> 12,
// 13.5 -> 14). Done by hand so the floating-point rounding mode cannot matter.
uint64_t round_half_even(double value) {
  if (!(value > 0)) return 0;
  double whole = std::floor(value);
  double fraction = value - whole;
  auto n = static_cast<uint64_t>(whole);
  if (fraction > 0.5 || (fraction == 0.5 && n % 2 == 1)) ++n;
  return n;
}

// The rules with one sentence, added when their field is more than `above`;
// in profile order, between the contraction rule and the word-length rule.
struct AboveRule {
  double CommunicationAnalysis::*field;
  double above;
  std::string_view sentence;
};

constexpr AboveRule ABOVE_RULES[] = {
    {&CommunicationAnalysis::first_person_rate, 0.04,
     "They frequently speak in first person (I, my, me). Preserve their personal voice and perspective."},
    {&CommunicationAnalysis::second_person_rate, 0.03,
     "They often address someone directly (you, your). Preserve this direct, conversational addressing."},
    {&CommunicationAnalysis::conjunction_start_rate, 0.08,
     "They frequently start sentences with conjunctions (and, but, so). Smooth these into proper transitions or "
     "merge with the previous sentence."},
    {&CommunicationAnalysis::run_on_rate, 0.05,
     "They tend toward run-on sentences. Break these into shorter, clearer sentences while preserving meaning."},
    {&CommunicationAnalysis::fragment_rate, 0.2,
     "They sometimes speak in fragments or incomplete sentences. Complete these into proper sentences when the "
     "meaning is clear."},
    {&CommunicationAnalysis::filler_rate, 0.01,
     "Their speech includes filler words (um, uh, like, basically, actually). Remove all fillers while preserving "
     "the intended meaning."},
    {&CommunicationAnalysis::hedge_rate, 0.01,
     "They often use hedging language (maybe, I think, probably, kind of). When cleaning up, make their "
     "statements more direct and confident unless the uncertainty is intentional."},
    {&CommunicationAnalysis::repetition_ratio, 0.03,
     "They tend to repeat phrases or restate ideas. Consolidate repetitions into single clear statements."},
    {&CommunicationAnalysis::passive_rate, 0.08,
     "They sometimes use passive voice. Convert to active voice where possible for clearer, more direct writing."},
    {&CommunicationAnalysis::questions_per_sentence, 0.15,
     "They frequently ask questions. Preserve question marks and the interrogative tone."},
    {&CommunicationAnalysis::exclamations_per_sentence, 0.08,
     "They use exclamations to convey emphasis or enthusiasm. Preserve this energy in the output."},
    {&CommunicationAnalysis::commas_per_sentence, 2.5,
     "They use many commas, creating long compound clauses. Consider splitting some comma-heavy sentences for "
     "readability."},
};

std::string_view sentence_length_description(double average) {
  if (average < 8) return "very short, direct sentences";
  if (average < 14) return "concise sentences";
  if (average < 22) return "moderate-length sentences";
  return "long, detailed sentences";
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  return fmt::format("{}", fmt::join(parts, separator));
}

// The rule sentences for an analysis of `text_count` texts, joined by single
// spaces. Every comparison is strict and made on the unrounded values.
std::string describe_style(const CommunicationAnalysis& a, size_t text_count) {
  const bool many_texts = text_count > UNIFORMITY_MIN_TEXTS_ABOVE;
  std::vector<std::string> s;

  s.push_back(fmt::format("This user speaks in {} (avg {} words per sentence).",
                          sentence_length_description(a.avg_words_per_sentence),
                          round_half_even(a.avg_words_per_sentence)));

  if (a.sentence_length_spread > 12)
    s.emplace_back(
        "Their sentence length varies a lot, mixing very short and very long sentences. Aim for more consistent "
        "length when cleaning up.");
  else if (a.sentence_length_spread < 4 && many_texts)
    s.emplace_back("Their sentences are fairly uniform in length. Maintain this consistency.");

  if (a.avg_words_per_transcription < 15)
    s.emplace_back("Their transcriptions are typically very brief (a sentence or two). Keep output concise to match.");
  else if (a.avg_words_per_transcription < 30)
    s.emplace_back("Their transcriptions are usually short, a few sentences. Keep output focused.");
  else if (a.avg_words_per_transcription > 60)
    s.emplace_back(
        "Their transcriptions tend to be longer, multi-sentence passages. Structure with clear paragraph flow.");

  s.push_back(fmt::format("They mostly dictate {}.", a.dominant_type));

  if (a.contraction_rate > 0.03)
    s.emplace_back(
        "They use contractions often (don't, can't, it's), indicating a casual, conversational tone. Preserve this "
        "informality.");
  else if (a.contraction_rate < 0.005 && many_texts)
    s.emplace_back("They rarely use contractions, indicating a more formal tone. Keep the output formal.");

  for (const auto& rule : ABOVE_RULES)
    if (a.*rule.field > rule.above) s.emplace_back(rule.sentence);

  if (a.avg_word_length > 5.5)
    s.emplace_back(
        "They use relatively sophisticated vocabulary with longer words. Maintain this level of vocabulary in "
        "output.");
  else if (a.avg_word_length < 4.2)
    s.emplace_back("They use simple, everyday vocabulary. Keep the output in plain, accessible language.");

  if (a.lexical_diversity > 0.7)
    s.emplace_back("They have a diverse vocabulary, rarely repeating words. Maintain varied word choice in output.");
  else if (a.lexical_diversity < 0.45)
    s.emplace_back(
        "They tend to reuse the same words. Consider introducing some synonyms for variety while keeping their "
        "voice natural.");

  if (!a.frequent_starters.empty())
    s.push_back(fmt::format("They frequently start sentences with: {}. Vary these openings for more natural prose.",
                            join(a.frequent_starters, ", ")));

  return join(s, " ");
}

}  // namespace

std::string build_profile(const std::vector<std::string>& texts) {
  if (texts.size() < MIN_PROFILE_TEXTS) return {};
  auto profile = describe_style(analyze_communication(texts), texts.size());
  QLOG_INFO(TARGET, "Built communication profile ({} chars) from {} transcriptions", profile.size(), texts.size());
  return profile;
}

}  // namespace quirn::user_profile
