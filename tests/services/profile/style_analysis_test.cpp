/*
 * Checks the figures that analyze_communication computes from a list of texts, together with the
 * word normalising that several of them rest on. One short text is worked through field by field;
 * after that, tables of small inputs pin the counting rules, the choice of the dominant type and
 * the ranking of sentence openers. Table rows carry their own texts and get their own call, so
 * they share no state and can be added or reordered freely. Expected rates are often written as
 * fractions, so that numerator and denominator can be recounted by hand from the text.
 */
#include "services/profile/style_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/style_texts.h"

namespace quirn::user_profile {
namespace {

using testing::concat;
using testing::repeat;
using testing::words;

TEST(StyleAnalysis, WorkedExampleGivesEveryFigure) {
  auto a = analyze_communication({"I'm here. You know, um, it's fine!"});
  EXPECT_DOUBLE_EQ(a.avg_words_per_sentence, 3.5);
  EXPECT_DOUBLE_EQ(a.avg_words_per_transcription, 7);
  EXPECT_DOUBLE_EQ(a.sentence_length_spread, 1.5);
  EXPECT_DOUBLE_EQ(a.questions_per_sentence, 0);
  EXPECT_DOUBLE_EQ(a.exclamations_per_sentence, 0.5);
  EXPECT_DOUBLE_EQ(a.commas_per_sentence, 1);
  EXPECT_DOUBLE_EQ(a.first_person_rate, 1.0 / 7);
  EXPECT_DOUBLE_EQ(a.second_person_rate, 1.0 / 7);
  EXPECT_DOUBLE_EQ(a.conjunction_start_rate, 0);
  EXPECT_DOUBLE_EQ(a.contraction_rate, 1.0 / 7);
  // "you know" and "um" are two matches over three words. The rate divides matches, not matched
  // words, by the word count.
  EXPECT_DOUBLE_EQ(a.filler_rate, 2.0 / 7);
  EXPECT_DOUBLE_EQ(a.hedge_rate, 0);
  EXPECT_DOUBLE_EQ(a.run_on_rate, 0);
  EXPECT_DOUBLE_EQ(a.fragment_rate, 0.5);
  EXPECT_DOUBLE_EQ(a.repetition_ratio, 0);
  // Bytes of the normalised forms: i'm 3, here 4, you 3, know 4, um 2, it's 4, fine 4, together
  // 24. Punctuation at the edges is gone before measuring.
  EXPECT_DOUBLE_EQ(a.avg_word_length, 24.0 / 7);
  EXPECT_DOUBLE_EQ(a.lexical_diversity, 1);
  EXPECT_DOUBLE_EQ(a.passive_rate, 0);
  // "i'm" and "you" open one sentence each, and an opener has to occur at least twice to be
  // listed.
  EXPECT_TRUE(a.frequent_starters.empty());
  EXPECT_EQ(a.dominant_type, DOMINANT_DESCRIPTIONS);
  EXPECT_EQ(a.transcriptions_analyzed, 1u);
}

// Normalising strips everything but letters from both ends and lower-cases the rest, beyond ASCII
// too. Digits go like punctuation, so "42" becomes empty and "3rd" becomes "rd", while an
// apostrophe or hyphen between letters stays.
TEST(StyleAnalysis, NormalizedWordsKeepInnerCharactersOnly) {
  struct Case {
    const char* word;
    const char* normalized;
  } cases[] = {
      {"So,", "so"},
      {"I'm", "i'm"},
      {"...", ""},
      {"-", ""},
      {"42", ""},
      {"3rd", "rd"},
      {"'quoted'", "quoted"},
      {"don't!", "don't"},
      {"\u00abStra\u00dfe\u00bb", "stra\u00dfe"},
      {"\u00c9COLE!", "\u00e9cole"},
      {"e-mail", "e-mail"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_word(c.word), c.normalized) << c.word;
}

using Field = double CommunicationAnalysis::*;

// The pointer to member lets one table check different figures: a row names the field it reads,
// and the other figures of that call are ignored.
struct FieldCase {
  const char* name;
  std::vector<std::string> texts;
  Field field;
  double expected;
};

TEST(StyleAnalysis, FieldsFollowTheirCountingRules) {
  // Rates depend on what is divided by what. "umum um" has three matches in two words, hence 1.5,
  // so a rate may exceed 1. In "a.b c" the words split at the space and the sentences at the
  // point: 2 words over 2 sentences centre the spread on 1, the lengths 1 and 2 deviate by 0 and
  // 1, and the result is sqrt(1 / 2). An empty text still counts as a text, which makes 4 words in
  // three texts 4 / 3.
  const FieldCase cases[] = {
      // Run-ons are longer than 25 words, fragments shorter than 4.
      {"25 words is no run-on", {words(25) + "."}, &CommunicationAnalysis::run_on_rate, 0},
      {"26 words is a run-on", {words(26) + "."}, &CommunicationAnalysis::run_on_rate, 1},
      {"4 words is no fragment", {words(4) + "."}, &CommunicationAnalysis::fragment_rate, 0},
      {"3 words is a fragment", {words(3) + "."}, &CommunicationAnalysis::fragment_rate, 1},
      // Phrases are plain substrings of the lower-cased text.
      {"um inside number", {"number"}, &CommunicationAnalysis::filler_rate, 1},
      {"like inside likely", {"likely"}, &CommunicationAnalysis::filler_rate, 1},
      {"upper case phrase", {"YOU KNOW"}, &CommunicationAnalysis::filler_rate, 0.5},
      {"kind of is a filler", {"kind of"}, &CommunicationAnalysis::filler_rate, 0.5},
      {"kind of is also a hedge", {"kind of"}, &CommunicationAnalysis::hedge_rate, 0.5},
      {"matches do not overlap", {"umum um"}, &CommunicationAnalysis::filler_rate, 1.5},
      {"different phrases may overlap", {"it has been set"}, &CommunicationAnalysis::passive_rate, 2},
      {"passive per sentence", {"It is used. It was made. Done."}, &CommunicationAnalysis::passive_rate, 2.0 / 3},
      // A contraction has an ASCII apostrophe mark other than 's.
      {"contractions", {"don't I'd you'll"}, &CommunicationAnalysis::contraction_rate, 1},
      {"no contractions", {"it's John's don\u2019t"}, &CommunicationAnalysis::contraction_rate, 0},
      {"two marks count once", {"y'all'd've"}, &CommunicationAnalysis::contraction_rate, 1},
      // A text of marks only: one word, one sentence unit, no table entry.
      {"dots: words per sentence", {"..."}, &CommunicationAnalysis::avg_words_per_sentence, 1},
      {"dots: word length", {"..."}, &CommunicationAnalysis::avg_word_length, 0},
      {"dots: diversity", {"..."}, &CommunicationAnalysis::lexical_diversity, 0},
      {"dots: no spread", {"..."}, &CommunicationAnalysis::sentence_length_spread, 0},
      // Decimal points split sentences: "3" and "5 is fine".
      {"decimal splits", {"3.5 is fine"}, &CommunicationAnalysis::avg_words_per_sentence, 1.5},
      {"decimal fragments", {"3.5 is fine"}, &CommunicationAnalysis::fragment_rate, 1},
      // The spread is centred on words per sentence unit, not on the mean of
      // the kept lengths: W = 2, S = 2, lengths 1 and 2.
      {"spread centre", {"a.b c"}, &CommunicationAnalysis::sentence_length_spread, std::sqrt(0.5)},
      // Persons are whole normalised words.
      {"first person", {"I, me; mine. Myself! im"}, &CommunicationAnalysis::first_person_rate, 0.8},
      {"second person", {"You're yours, yourself; your you've"}, &CommunicationAnalysis::second_person_rate, 1},
      // Conjunction starts are counted per sentence, after normalising.
      {"conjunction starts", {"And so. So, then. Yes. Because."}, &CommunicationAnalysis::conjunction_start_rate, 0.75},
      // Word pairs include empty forms: "yes " and " no" three times each,
      // "yes no" once.
      {"pairs around empty forms",
       {"yes - no", "yes - no", "yes - no", "yes no"},
       &CommunicationAnalysis::repetition_ratio,
       2.0 / 3},
      // Spanning texts would give "x y" three times.
      {"pairs never span texts", {"x y", "x y", "x", "y"}, &CommunicationAnalysis::repetition_ratio, 0},
      // Unicode white space splits; the word length is in UTF-8 bytes.
      {"unicode words", {"caf\u00e9\u2003ol\u00e9\u00a0x"}, &CommunicationAnalysis::avg_word_length, 10.0 / 3},
      {"marks and commas", {"Well, yes! Really?! No, no, no."}, &CommunicationAnalysis::commas_per_sentence, 1},
      // "?!" leaves an empty piece between the marks: 3 sentences.
      {"questions", {"Really?! Why? Ok."}, &CommunicationAnalysis::questions_per_sentence, 2.0 / 3},
      {"exclamations", {"Really?! Why? Ok."}, &CommunicationAnalysis::exclamations_per_sentence, 1.0 / 3},
      {"words per text", {"a b c", "d", ""}, &CommunicationAnalysis::avg_words_per_transcription, 4.0 / 3},
  };
  // The member is read from the temporary result within the same expression. The comparison allows
  // for rounding in the last places, which fractions such as 2.0 / 3 need.
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(analyze_communication(c.texts).*c.field, c.expected) << c.name;
}

// Shares are taken over all texts, so the empty ones only enlarge the denominator: two commands
// and three empty texts give exactly 0.4, which is not enough, and a third command in place of an
// empty text gives 0.6. The instruction share is tested before the question share, as the "Fix
// it?" row shows, where both are above their limits.
TEST(StyleAnalysis, DominantTypeUsesStrictShares) {
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    std::string_view expected;
  } cases[] = {
      // A text without words is neither imperative nor descriptive.
      {"imperative 2 of 5 is not more than 0.4", concat(repeat("Add it.", 2), repeat("", 3)), DOMINANT_MIX},
      {"imperative 3 of 5", concat(repeat("Add it.", 3), repeat("", 2)), DOMINANT_INSTRUCTIONS},
      {"questions 3 of 10 is not more than 0.3", concat(repeat("Why?", 3), repeat("", 7)), DOMINANT_MIX},
      {"questions 4 of 10", concat(repeat("Why?", 4), repeat("", 6)), DOMINANT_QUESTIONS},
      {"descriptive 5 of 10 is not more than 0.5", concat(repeat("Fine.", 5), repeat("", 5)), DOMINANT_MIX},
      {"descriptive 6 of 10", concat(repeat("Fine.", 6), repeat("", 4)), DOMINANT_DESCRIPTIONS},
      // "..." has one word, whose empty form is no command word.
      {"marks only is descriptive", {"..."}, DOMINANT_DESCRIPTIONS},
      // Imperative and a question at once: never descriptive.
      {"please ... can you?", {"Please send it. Can you check?"}, DOMINANT_INSTRUCTIONS},
      {"a question that is no command", {"Why not? Fine."}, DOMINANT_QUESTIONS},
      {"imperative wins over questions", concat(repeat("Fix it?", 3), repeat("Why?", 2)), DOMINANT_INSTRUCTIONS},
  };
  for (const auto& c : cases) EXPECT_EQ(analyze_communication(c.texts).dominant_type, c.expected) << c.name;
}

// Openers are counted across all texts, filtered, sorted by falling count and then by bytes, and
// cut to five. In the last row six openers tie at 2, so the byte order decides that "ff" is the
// one dropped.
TEST(StyleAnalysis, FrequentStartersAreRankedWithAFixedTieBreak) {
  using Starters = std::vector<std::string>;
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    Starters expected;
  } cases[] = {
      {"openers are normalised", {"So, this. so that."}, {"so"}},
      {"seen once is not frequent", {"So this. Well that."}, {}},
      {"single ASCII letters never open", {"I went. I came. A dog. A cat."}, {}},
      {"i'm opens", {"I'm here. I'm there."}, {"i'm"}},
      {"a non-ASCII single letter opens", {"\u00c9 went.", "\u00e9 came."}, {"\u00e9"}},
      {"empty forms never open", {"- yes. - no."}, {}},
      {"stop words are dropped", repeat("The end. The start. So on. So what.", 3), {"so"}},
      // Equal counts: ascending byte order.
      {"ties in byte order", repeat("Please send it. Can you check?", 2), {"can", "please"}},
      {"count first, then bytes", {"Zoo. Zoo. Zoo. Bee. Bee. Ant. Ant. Cat. Cat."}, {"zoo", "ant", "bee", "cat"}},
      {"at most five", {"Ff. Ff. Ee. Ee. Dd. Dd. Cc. Cc. Bb. Bb. Aa. Aa."}, {"aa", "bb", "cc", "dd", "ee"}},
  };
  // Comparing vectors also compares the order, so a wrong rank fails as well as a wrong word.
  for (const auto& c : cases) EXPECT_EQ(analyze_communication(c.texts).frequent_starters, c.expected) << c.name;
}

TEST(StyleAnalysis, ResultDoesNotDependOnTextOrder) {
  std::vector<std::string> texts = {"Zoo. Bee went.", "Bee came. Zoo!", "Why? I'm here, you know.", "Add a test."};
  auto forward = analyze_communication(texts);
  // Reversing works in place, so the first analysis has to be finished before this line.
  std::ranges::reverse(texts);
  auto backward = analyze_communication(texts);
  EXPECT_EQ(forward.frequent_starters, backward.frequent_starters);
  // Pins the actual list, since two empty results would also be equal. Both words open two
  // sentences; "why", "i'm" and "add" open only one each.
  EXPECT_EQ(forward.frequent_starters, (std::vector<std::string>{"bee", "zoo"}));
  EXPECT_DOUBLE_EQ(forward.sentence_length_spread, backward.sentence_length_spread);
  EXPECT_DOUBLE_EQ(forward.repetition_ratio, backward.repetition_ratio);
}

}  // namespace
}  // namespace quirn::user_profile
