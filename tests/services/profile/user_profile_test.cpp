/*
 * Checks the prose profile that build_profile writes from a list of texts, by comparing the text
 * it returns and the log lines it leaves. Small builders produce texts whose counts come out as
 * round numbers, so that a measured rate lands on a threshold or just past it. Two complete
 * profiles fix wording and sentence order; the threshold table then looks for single sentences
 * inside a profile and ignores the rest. Inputs need at least five texts, because with fewer the
 * profile is empty and a check for an absent sentence would pass without testing its rule.
 */
#include "services/profile/user_profile.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "support/style_texts.h"

namespace quirn::user_profile {
namespace {

using testing::concat;
using testing::repeat;
using testing::words;

// Passed to LogCapture::messages to pick out the lines of the profile builder, so lines logged
// under other targets don't disturb the comparisons.
constexpr const char* TARGET = "quirn_lib::services::user_profile";

// `count` texts of `per_text` sentences each; the first `special` sentences,
// counted across all texts, are `special_sentence`, the rest `plain`.
std::vector<std::string> sentences(size_t count, size_t per_text, size_t special, const std::string& special_sentence,
                                   const std::string& plain = "Dog dog dog dog.") {
  std::vector<std::string> texts;
  for (size_t t = 0; t < count; ++t) {
    std::string text;
    for (size_t s = 0; s < per_text; ++s) {
      if (s > 0) text += ' ';
      // The sum is the index of the sentence across all texts and is evaluated before the
      // comparison. With 5 texts of 5 sentences and special = 6, the whole first text and the
      // first sentence of the second are special, which gives 6 / 25 = 0.24. The default plain
      // sentence has four words, just enough not to be a fragment.
      text += t * per_text + s < special ? special_sentence : plain;
    }
    texts.push_back(text);
  }
  return texts;
}

// `count` texts of `length` words; the first word of the first `marked`
// texts is `mark`.
std::vector<std::string> marked(size_t count, size_t length, size_t marked_count, const std::string& mark) {
  std::vector<std::string> texts;
  // Texts past marked_count get an empty mark and keep the plain word. The rate is then
  // marked_count / (count * length): 3 marks in 5 texts of 20 words give 3 / 100 = 0.03.
  for (size_t t = 0; t < count; ++t) texts.push_back(words(length, "dog", t < marked_count ? mark : ""));
  return texts;
}

// Sentences of one text per word count, each ending with a point.
std::vector<std::string> one_sentence_texts(std::initializer_list<std::pair<size_t, size_t>> lengths_and_counts) {
  // With one sentence per text, the spread follows directly from the pairs: {2, 3} and {26, 3}
  // make six sentences with mean 14, each 12 away from it.
  std::vector<std::string> texts;
  for (auto [length, count] : lengths_and_counts)
    for (size_t i = 0; i < count; ++i) texts.push_back(words(length) + ".");
  return texts;
}

// Two-letter words that hold no phrase of the analysis: "xaa", "xab", ...
std::string distinct_word(size_t i) {
  // The two last letters are the base-26 digits of i, so i = 27 gives "xbb". Words repeat from i =
  // 676 on; a larger count would lower the number of distinct pairs.
  return std::string("x") + static_cast<char>('a' + i / 26 % 26) + static_cast<char>('a' + i % 26);
}

// One text of `unique` distinct words (unique - 1 distinct pairs) and, for
// each of `repeated` other pairs, three texts holding only that pair.
std::vector<std::string> repetition_texts(size_t unique, size_t repeated) {
  // The repetition ratio is repeated / (unique - 1 + repeated). For 97 and 4 that is 4 / (96 + 4)
  // = 0.04, for 98 and 3 it is 3 / (97 + 3) = 0.03. When changing one argument, change the other
  // so that the sum of pairs stays at 100.
  std::string big;
  for (size_t i = 0; i < unique; ++i) big += (i ? " " : "") + distinct_word(i);
  std::vector<std::string> texts = {big};
  // Three copies are the least that makes a pair count as repeated. Each copy is a text of its
  // own, so no further pairs arise between them. One letter names the pair, which limits
  // `repeated` to 26.
  for (size_t r = 0; r < repeated; ++r)
    for (int copy = 0; copy < 3; ++copy) texts.push_back(std::string("r") + char('a' + r) + " s" + char('a' + r));
  return texts;
}

// Why these sentences appear: "Add a test." has 3 words, which makes it both very short and a
// fragment. The pairs "add a" and "a test" occur five times, the words average 8 / 3 bytes, and 3
// distinct words among 15 are a diversity of 0.2. The order of the sentences is part of the
// expected value.
const std::string FIVE_ADD_A_TEST =
    "This user speaks in very short, direct sentences (avg 3 words per sentence). Their transcriptions are "
    "typically very brief (a sentence or two). Keep output concise to match. They mostly dictate instructions and "
    "requests. They sometimes speak in fragments or incomplete sentences. Complete these into proper sentences when "
    "the meaning is clear. They tend to repeat phrases or restate ideas. Consolidate repetitions into single clear "
    "statements. They use simple, everyday vocabulary. Keep the output in plain, accessible language. They tend to "
    "reuse the same words. Consider introducing some synonyms for variety while keeping their voice natural. They "
    "frequently start sentences with: add. Vary these openings for more natural prose.";

// Same as the profile for five texts plus two sentences, on uniform length and on rare
// contractions. Both rules need more than eight texts, so nine are the fewest that bring them in.
const std::string NINE_ADD_A_TEST =
    "This user speaks in very short, direct sentences (avg 3 words per sentence). Their sentences are fairly "
    "uniform in length. Maintain this consistency. Their transcriptions are typically very brief (a sentence or "
    "two). Keep output concise to match. They mostly dictate instructions and requests. They rarely use "
    "contractions, indicating a more formal tone. Keep the output formal. They sometimes speak in fragments or "
    "incomplete sentences. Complete these into proper sentences when the meaning is clear. They tend to repeat "
    "phrases or restate ideas. Consolidate repetitions into single clear statements. They use simple, everyday "
    "vocabulary. Keep the output in plain, accessible language. They tend to reuse the same words. Consider "
    "introducing some synonyms for variety while keeping their voice natural. They frequently start sentences "
    "with: add. Vary these openings for more natural prose.";

// Covers four texts, one below the minimum, and none at all. The early return must come before the
// log line, or the last check fails.
TEST(UserProfile, FewerThanFiveTextsGiveTheEmptyProfileWithoutALogLine) {
  // The capture has to exist before the profile is built in order to see its lines.
  log::LogCapture capture;
  EXPECT_EQ(build_profile(repeat("Add a test.", 4)), "");
  EXPECT_EQ(build_profile({}), "");
  EXPECT_TRUE(capture.messages(TARGET).empty());
}

TEST(UserProfile, RepeatedShortCommandsGiveTheWholeProfile) {
  log::LogCapture capture;
  EXPECT_EQ(build_profile(repeat("Add a test.", 5)), FIVE_ADD_A_TEST);
  EXPECT_EQ(build_profile(repeat("Add a test.", 9)), NINE_ADD_A_TEST);
  // Comparing the whole list proves one line per built profile, in call order. The sizes come from
  // the expected strings, so editing their wording keeps these lines right.
  EXPECT_EQ(capture.messages(TARGET),
            (std::vector<std::string>{
                fmt::format("Built communication profile ({} chars) from 5 transcriptions", FIVE_ADD_A_TEST.size()),
                fmt::format("Built communication profile ({} chars) from 9 transcriptions", NINE_ADD_A_TEST.size())}));
}

// The adjective is chosen from the exact mean, the printed number is rounded afterwards. So 7.9 is
// still "very short" but prints 8, and 13.5 is still "concise" but prints 14. Halves round to
// even: 12.5 prints 12, not 13.
TEST(UserProfile, FirstSentenceDescribesAndRoundsTheSentenceLength) {
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    const char* first_sentence;
  } cases[] = {
      {"7 words", repeat(words(7) + ".", 5),
       "This user speaks in very short, direct sentences (avg 7 words per sentence)."},
      // 79 words in 10 sentences: 7.9 reads very short but rounds to 8.
      {"7.9 words", concat(repeat(words(8) + ". " + words(8) + ".", 4), {words(8) + ". " + words(7) + "."}),
       "This user speaks in very short, direct sentences (avg 8 words per sentence)."},
      {"8 words", repeat(words(8) + ".", 5), "This user speaks in concise sentences (avg 8 words per sentence)."},
      // Exact halves go to the even neighbour.
      {"12.5 words", repeat(words(12) + ". " + words(13) + ".", 5),
       "This user speaks in concise sentences (avg 12 words per sentence)."},
      {"13.5 words", repeat(words(13) + ". " + words(14) + ".", 5),
       "This user speaks in concise sentences (avg 14 words per sentence)."},
      {"14 words", repeat(words(14) + ".", 5),
       "This user speaks in moderate-length sentences (avg 14 words per sentence)."},
      {"21 words", repeat(words(21) + ".", 5),
       "This user speaks in moderate-length sentences (avg 21 words per sentence)."},
      {"22 words", repeat(words(22) + ".", 5),
       "This user speaks in long, detailed sentences (avg 22 words per sentence)."},
  };
  // Only the beginning is compared, since the remaining sentences differ with the input and are
  // covered by other tests.
  for (const auto& c : cases) EXPECT_TRUE(build_profile(c.texts).starts_with(c.first_sentence)) << c.name;
}

// The forms of one rule; at most one of them may appear.
using Forms = std::vector<std::string>;

// The position in each of these lists is what RuleCase::expected refers to, so reordering the
// forms changes the meaning of the table rows. The uniform form also needs more than eight texts;
// the varying form shows up with six.
const Forms SPREAD = {
    "Their sentence length varies a lot, mixing very short and very long sentences. Aim for more consistent length "
    "when cleaning up.",
    "Their sentences are fairly uniform in length. Maintain this consistency."};
// The forms cover less than 15 words per text, 15 up to but not including 30, and more than 60.
// From 30 to 60 the profile says nothing on this point.
const Forms TEXT_LENGTH = {
    "Their transcriptions are typically very brief (a sentence or two). Keep output concise to match.",
    "Their transcriptions are usually short, a few sentences. Keep output focused.",
    "Their transcriptions tend to be longer, multi-sentence passages. Structure with clear paragraph flow."};
// Unlike the other rules, this one has a form for the undecided case: the last, a mix, appears
// when no share passes its limit.
const Forms DOMINANT = {"They mostly dictate instructions and requests.",
                        "They mostly dictate questions and inquiries.",
                        "They mostly dictate descriptions and explanations.",
                        "They mostly dictate a mix of instructions, questions, and descriptions."};
// The second form needs a rate below 0.005 and more than eight texts; a rate of exactly 0.005 in
// ten texts gives neither form.
const Forms CONTRACTIONS = {
    "They use contractions often (don't, can't, it's), indicating a casual, conversational tone. Preserve this "
    "informality.",
    "They rarely use contractions, indicating a more formal tone. Keep the output formal."};
// Rules with a single wording are lists too, so that one loop can check them all.
const Forms FIRST_PERSON = {
    "They frequently speak in first person (I, my, me). Preserve their personal voice and perspective."};
const Forms SECOND_PERSON = {
    "They often address someone directly (you, your). Preserve this direct, conversational addressing."};
const Forms CONJUNCTIONS = {
    "They frequently start sentences with conjunctions (and, but, so). Smooth these into proper transitions or merge "
    "with the previous sentence."};
const Forms RUN_ONS = {
    "They tend toward run-on sentences. Break these into shorter, clearer sentences while preserving meaning."};
const Forms FRAGMENTS = {
    "They sometimes speak in fragments or incomplete sentences. Complete these into proper sentences when the "
    "meaning is clear."};
const Forms FILLERS = {
    "Their speech includes filler words (um, uh, like, basically, actually). Remove all fillers while preserving the "
    "intended meaning."};
const Forms HEDGES = {
    "They often use hedging language (maybe, I think, probably, kind of). When cleaning up, make their statements "
    "more direct and confident unless the uncertainty is intentional."};
const Forms REPETITION = {
    "They tend to repeat phrases or restate ideas. Consolidate repetitions into single clear statements."};
const Forms PASSIVE = {
    "They sometimes use passive voice. Convert to active voice where possible for clearer, more direct writing."};
const Forms QUESTIONS = {"They frequently ask questions. Preserve question marks and the interrogative tone."};
const Forms EXCLAMATIONS = {
    "They use exclamations to convey emphasis or enthusiasm. Preserve this energy in the output."};
const Forms COMMAS = {
    "They use many commas, creating long compound clauses. Consider splitting some comma-heavy sentences for "
    "readability."};
// Chosen by the mean length of the normalised words: 5.5 gives no form and 6 the first, 4.2 gives
// no form and 4 the second.
const Forms WORD_LENGTH = {
    "They use relatively sophisticated vocabulary with longer words. Maintain this level of vocabulary in output.",
    "They use simple, everyday vocabulary. Keep the output in plain, accessible language."};
// Between the two forms lies a silent range that includes its ends: 7 distinct words of 10 and 9
// of 20 both add nothing.
const Forms DIVERSITY = {
    "They have a diverse vocabulary, rarely repeating words. Maintain varied word choice in output.",
    "They tend to reuse the same words. Consider introducing some synonyms for variety while keeping their voice "
    "natural."};

// Lies outside any index, so the comparison in the loop is false for each form and all of them are
// expected to be absent.
constexpr int NONE = -1;

struct RuleCase {
  const char* name;
  std::vector<std::string> texts;
  // Points at one of the constants above, which live for the whole run; the table doesn't copy the
  // wordings.
  const Forms* forms;
  int expected;  // index into forms, or NONE
};

// Every threshold is strict: a value equal to it adds nothing. The texts are
// built so that the field lands exactly on the threshold, or one step past.
TEST(UserProfile, ThresholdRulesAreStrict) {
  // Rows mostly come in pairs, one on the threshold and one a step past it. For commas, a text
  // holds 3 + 2 in two sentences, so five texts give 25 / 10 = 2.5; one more comma in the last
  // text gives 2.6. Texts of a single space have no words but count as texts, which is how the
  // shares of ten are made. Rows that name a number of texts check the second condition, more than
  // eight texts, as well.
  const RuleCase cases[] = {
      // Spread around the sentence length: lengths 2 and 26 around 14.
      {"spread exactly 12", one_sentence_texts({{2, 3}, {26, 3}}), &SPREAD, NONE},
      {"spread 12.5", one_sentence_texts({{2, 3}, {27, 3}}), &SPREAD, 0},
      {"spread exactly 4, 10 texts", one_sentence_texts({{10, 5}, {18, 5}}), &SPREAD, NONE},
      {"spread 3.5, 10 texts", one_sentence_texts({{10, 5}, {17, 5}}), &SPREAD, 1},
      {"spread 3.5, 8 texts", one_sentence_texts({{10, 4}, {17, 4}}), &SPREAD, NONE},
      {"spread 0, 9 texts", one_sentence_texts({{5, 9}}), &SPREAD, 1},
      // Words per text.
      {"14 words per text", repeat(words(14), 5), &TEXT_LENGTH, 0},
      {"15 words per text", repeat(words(15), 5), &TEXT_LENGTH, 1},
      {"29 words per text", repeat(words(29), 5), &TEXT_LENGTH, 1},
      {"30 words per text", repeat(words(30), 5), &TEXT_LENGTH, NONE},
      {"60 words per text", repeat(words(60), 5), &TEXT_LENGTH, NONE},
      {"61 words per text", repeat(words(61), 5), &TEXT_LENGTH, 2},
      // Kind of dictation; texts without words are neither kind.
      {"imperative 4 of 10", concat(repeat("Add it.", 4), repeat(" ", 6)), &DOMINANT, 3},
      {"imperative 5 of 10", concat(repeat("Add it.", 5), repeat(" ", 5)), &DOMINANT, 0},
      {"questions 3 of 10", concat(repeat("Why?", 3), repeat(" ", 7)), &DOMINANT, 3},
      {"questions 4 of 10", concat(repeat("Why?", 4), repeat(" ", 6)), &DOMINANT, 1},
      {"descriptive 5 of 10", concat(repeat("Fine.", 5), repeat(" ", 5)), &DOMINANT, 3},
      {"descriptive 6 of 10", concat(repeat("Fine.", 6), repeat(" ", 4)), &DOMINANT, 2},
      // Contractions per word: 100 words, then 200 words.
      {"contractions 0.03", marked(5, 20, 3, "don't"), &CONTRACTIONS, NONE},
      {"contractions 0.04", marked(5, 20, 4, "don't"), &CONTRACTIONS, 0},
      {"contractions 0.005, 10 texts", marked(10, 20, 1, "don't"), &CONTRACTIONS, NONE},
      {"no contractions, 9 texts", marked(9, 20, 0, ""), &CONTRACTIONS, 1},
      {"no contractions, 8 texts", marked(8, 20, 0, ""), &CONTRACTIONS, NONE},
      // Persons per word: 100 words.
      {"first person 0.04", marked(5, 20, 4, "I"), &FIRST_PERSON, NONE},
      {"first person 0.05", marked(5, 20, 5, "I"), &FIRST_PERSON, 0},
      {"second person 0.03", marked(5, 20, 3, "you"), &SECOND_PERSON, NONE},
      {"second person 0.04", marked(5, 20, 4, "you"), &SECOND_PERSON, 0},
      // Fillers and hedges per word: 100 words.
      {"fillers 0.01", marked(5, 20, 1, "um"), &FILLERS, NONE},
      {"fillers 0.02", marked(5, 20, 2, "um"), &FILLERS, 0},
      {"hedges 0.01", marked(5, 20, 1, "maybe"), &HEDGES, NONE},
      {"hedges 0.02", marked(5, 20, 2, "maybe"), &HEDGES, 0},
      // Per sentence unit: 25 or 20 sentences.
      {"conjunction starts 0.08", sentences(5, 5, 2, "And dog dog dog."), &CONJUNCTIONS, NONE},
      {"conjunction starts 0.12", sentences(5, 5, 3, "And dog dog dog."), &CONJUNCTIONS, 0},
      {"run-ons 0.05", sentences(5, 4, 1, words(26) + "."), &RUN_ONS, NONE},
      {"run-ons 0.1", sentences(5, 4, 2, words(26) + "."), &RUN_ONS, 0},
      {"25-word sentences", sentences(5, 4, 4, words(25) + "."), &RUN_ONS, NONE},
      {"fragments 0.2", sentences(5, 5, 5, "Dog dog."), &FRAGMENTS, NONE},
      {"fragments 0.24", sentences(5, 5, 6, "Dog dog."), &FRAGMENTS, 0},
      {"passive 0.08", sentences(5, 5, 2, "Dog is used dog."), &PASSIVE, NONE},
      {"passive 0.12", sentences(5, 5, 3, "Dog is used dog."), &PASSIVE, 0},
      {"questions 0.15", sentences(5, 4, 3, "Dog dog dog dog?"), &QUESTIONS, NONE},
      {"questions 0.2", sentences(5, 4, 4, "Dog dog dog dog?"), &QUESTIONS, 0},
      {"exclamations 0.08", sentences(5, 5, 2, "Dog dog dog dog!"), &EXCLAMATIONS, NONE},
      {"exclamations 0.12", sentences(5, 5, 3, "Dog dog dog dog!"), &EXCLAMATIONS, 0},
      // Commas per sentence unit: 10 sentences.
      {"commas 2.5", repeat("Dog, dog, dog, dog. Dog, dog, dog.", 5), &COMMAS, NONE},
      {"commas 2.6",
       concat(repeat("Dog, dog, dog, dog. Dog, dog, dog.", 4), {"Dog, dog, dog, dog. Dog, dog, dog, dog."}), &COMMAS,
       0},
      // Distinct word pairs seen at least 3 times: 3 or 4 of 100.
      {"repetition 0.03", repetition_texts(98, 3), &REPETITION, NONE},
      {"repetition 0.04", repetition_texts(97, 4), &REPETITION, 0},
      // Bytes per word.
      {"word length 5.5", repeat("abcde abcdef", 5), &WORD_LENGTH, NONE},
      {"word length 6", repeat("abcde abcdefg", 5), &WORD_LENGTH, 0},
      {"word length 4.2", repeat("abcd abcd abcd abcd abcde", 5), &WORD_LENGTH, NONE},
      {"word length 4", repeat("abcd abcd abcd abcd", 5), &WORD_LENGTH, 1},
      // Distinct words per word.
      {"diversity 0.7", {"wa wb", "wc wd", "we wf", "wg wa", "wa wa"}, &DIVERSITY, NONE},
      {"diversity 0.8", {"wa wb", "wc wd", "we wf", "wg wh", "wa wa"}, &DIVERSITY, 0},
      {"diversity 0.45", {"wa wb wc wd", "we wf wg wh", "wi wa wa wa", "wa wa wa wa", "wa wa wa wa"}, &DIVERSITY, NONE},
      {"diversity 0.4", {"wa wb wc wd", "we wf wg wh", "wa wa wa wa", "wa wa wa wa", "wa wa wa wa"}, &DIVERSITY, 1},
  };
  for (const auto& c : cases) {
    auto profile = build_profile(c.texts);
    // Goes through all forms of the rule, not just the expected one, so a profile that contains
    // two forms at once fails too. Sentences of other rules are not looked at.
    for (size_t i = 0; i < c.forms->size(); ++i)
      EXPECT_EQ(profile.find((*c.forms)[i]) != std::string::npos, static_cast<int>(i) == c.expected)
          << c.name << ": form " << i << " in\n"
          << profile;
  }
}

// Checks the starter sentence as text: rank order, separators and its place at the end of the
// profile. In the row for at most five, "gg" leads with 3, four openers with 2 follow in byte
// order, "ee" and "ff" are cut off, and "hh" occurs only once. Texts such as "Dog." bring a row up
// to five texts without adding a frequent opener.
TEST(UserProfile, StartersAreListedInRankOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    const char* expected;  // nullptr: no starter sentence
  } cases[] = {
      {"so before okay", concat(repeat("So dog dog dog.", 3), repeat("Okay dog dog dog.", 2)),
       "They frequently start sentences with: so, okay. Vary these openings for more natural prose."},
      {"ties in byte order", concat(repeat("Okay dog dog dog.", 2), concat(repeat("So dog dog dog.", 2), {"Dog."})),
       "They frequently start sentences with: okay, so. Vary these openings for more natural prose."},
      {"at most five",
       {"Ff. Ff. Ee. Ee. Dd.", "Dd. Cc. Cc. Bb. Bb.", "Aa. Aa.", "Gg. Gg. Gg.", "Hh."},
       "They frequently start sentences with: gg, aa, bb, cc, dd. Vary these openings for more natural prose."},
      {"only stop words", repeat("The dog. The cat.", 5), nullptr},
  };
  for (const auto& c : cases) {
    auto profile = build_profile(c.texts);
    // A row with nullptr looks for the fixed beginning of the sentence, since no list of words can
    // be expected there.
    if (c.expected)
      EXPECT_TRUE(profile.ends_with(c.expected)) << c.name << "\n" << profile;
    else
      EXPECT_EQ(profile.find("They frequently start sentences with:"), std::string::npos) << c.name;
  }
}

}  // namespace
}  // namespace quirn::user_profile
