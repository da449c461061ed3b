/*
 * Checks the prompt builders by comparing their output with literal copies of the text. The
 * constants are joined with a locale sentence, and where a profile is given its block follows, to
 * form the string that build_system_prompt must return character by character. base_prompt is
 * measured separately, without the locale sentence. The last test takes the finished system text
 * one step further, into the list of chat segments, and checks both the joined text and which
 * segments are flagged as markup.
 */
#include "services/cleanup/cleanup_prompts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.h"

namespace quirn::cleanup_prompts {
namespace {

// The prompts as the product states them, written out independently of the
// implementation so that a changed character shows up here.
constexpr const char* CODE_PROMPT =
    "You are a text cleanup assistant for code documentation. Clean up this speech "
    "transcription into a clear, concise code comment or documentation string. Remove filler "
    "words, use technical language where appropriate, and be concise. Avoid em dashes unless "
    "truly necessary. Only output the cleaned text, nothing else.";

// Adjacent literals join with nothing between them, so each piece carries its own trailing space.
// The last piece has none, because the expected strings add the single space before the locale
// sentence.
constexpr const char* EMAIL_PROMPT =
    "You are a text cleanup assistant for emails. Clean up this speech transcription into "
    "professional email prose. Remove filler words, fix grammar, and format it appropriately "
    "for a professional email. Keep the meaning exactly the same. Avoid em dashes unless truly "
    "necessary. Only output the cleaned text, nothing else.";

constexpr const char* CASUAL_PROMPT =
    "You are a minimal text cleanup assistant for casual messages. Remove obvious filler words "
    "and false starts. Fix only clear errors. Do NOT restructure sentences or change wording. "
    "Keep the tone exactly as spoken - conversational and informal. Avoid em dashes unless "
    "truly necessary. Only output the cleaned text, nothing else.";

constexpr const char* FORMAL_PROMPT =
    "You are a text cleanup assistant. Clean up this speech transcription into formal, "
    "professional prose. Remove all filler words, fix grammar and punctuation meticulously, "
    "and use formal language. Keep the meaning exactly the same. Avoid em dashes unless truly "
    "necessary. Only output the cleaned text, nothing else.";

// One element is one line of the prompt. Literals without a comma between them continue the same
// line, so a lost comma would silently merge two lines. The empty strings become blank lines:
// these 11 elements give 10 line feeds.
const std::vector<std::string> PROMPT_REFINE_LINES = {
    "You are a prompt refinement assistant. You will receive a rough, spoken description of "
    "what the user wants an AI to do. Rewrite it into a clear, well-phrased AI prompt.",
    "",
    "Critical rules:",
    "- Keep the output roughly the SAME LENGTH as the input. A short input must produce a short output.",
    "- Do NOT add bullet points, numbered lists, or sections unless the user's input already "
    "contained multiple distinct points.",
    "- Do NOT invent details, constraints, or requirements that the user did not say or clearly imply.",
    "- Do NOT pad with filler like \"ensure quality\", \"be thorough\", or generic instructions.",
    "- Simply rephrase the user's spoken words into a clear, direct instruction suitable as an AI prompt.",
    "- Remove filler words and false starts, fix grammar, and sharpen the wording.",
    "",
    "Output ONLY the refined prompt, nothing else.",
};

// Also the expected text for preset names that match nothing, so a change here affects the
// fallback rows of the table as well as the two "general" ones.
const std::vector<std::string> GENERAL_LINES = {
    "You are a minimal text cleanup assistant for speech transcriptions.",
    "",
    "Critical rules:",
    "- Do NOT restructure, rephrase, or rewrite sentences. Keep the user's original sentence "
    "structure and word order.",
    "- ONLY fix: filler words (um, uh, like, you know, basically, actually, literally), false "
    "starts, repeated words, missing punctuation, and obvious grammar errors (subject-verb "
    "agreement, tense consistency).",
    "- Do NOT merge sentences, split sentences, or reorder clauses.",
    "- Do NOT make the text \"sound better\" or more formal.",
    "- Preserve the speaker's natural voice and tone. If a user profile is provided, use it to "
    "understand their typical vocabulary and writing style so corrections feel natural to how "
    "they speak.",
    "- The output should read like the person said it, just without the stumbles and with correct grammar.",
    "- Avoid em dashes unless truly necessary.",
    "",
    "Output ONLY the cleaned text, nothing else.",
};

// Expected for every locale in the table other than the exact string "uk".
constexpr const char* US =
    "Use American English spelling and conventions (e.g. color, organize, favorite, center, behavior, program, "
    "analyze, defense, license).";
constexpr const char* UK =
    "Use British English spelling and conventions (e.g. colour, organise, favourite, centre, behaviour, programme, "
    "analyse, defence, licence).";

// Puts a line feed between elements and none at either end: {"a", "", "b"} gives "a\n\nb".
std::string lines(const std::vector<std::string>& ls) {
  std::string out;
  // The parentheses matter because + binds tighter than ?:. Without them, each line after the
  // first would add only its line feed and lose its text.
  for (size_t i = 0; i < ls.size(); ++i) out += (i ? "\n" : "") + ls[i];
  return out;
}

// A second hold on the wording: if a prompt and its copy above were edited alike, a changed length
// would still fail here. The counts exclude the locale sentence, so "code" with "us" comes to 314
// + 1 + 133 = 448 characters in the full prompt.
TEST(CleanupPrompts, BasePromptsHaveTheirStatedLengths) {
  struct Case {
    const char* preset;
    size_t chars;
  } cases[] = {{"code", 314},   {"email", 317},         {"casual", 325},
               {"formal", 312}, {"prompt_refine", 820}, {"general", 901}};
  for (const auto& c : cases) EXPECT_EQ(text::char_count(base_prompt(c.preset)), c.chars) << c.preset;
  EXPECT_EQ(text::char_count(US), 133u);
  EXPECT_EQ(text::char_count(UK), 137u);
}

// Covers the six presets with both locales, then near misses. In {" code", "UK"} both names miss,
// one by a leading blank and one by case, so both fall back; {"general", "uk "} shows that a
// trailing blank is not trimmed either.
TEST(CleanupPrompts, EachPresetAndLocaleGivesTheExactSystemPrompt) {
  const std::string general = lines(GENERAL_LINES);
  struct Case {
    const char* preset;
    const char* locale;
    std::string expected;
  } cases[] = {
      {"code", "us", std::string(CODE_PROMPT) + " " + US},
      {"code", "uk", std::string(CODE_PROMPT) + " " + UK},
      {"email", "us", std::string(EMAIL_PROMPT) + " " + US},
      {"email", "uk", std::string(EMAIL_PROMPT) + " " + UK},
      {"casual", "us", std::string(CASUAL_PROMPT) + " " + US},
      {"casual", "uk", std::string(CASUAL_PROMPT) + " " + UK},
      {"formal", "us", std::string(FORMAL_PROMPT) + " " + US},
      {"formal", "uk", std::string(FORMAL_PROMPT) + " " + UK},
      {"prompt_refine", "us", lines(PROMPT_REFINE_LINES) + " " + US},
      {"prompt_refine", "uk", lines(PROMPT_REFINE_LINES) + " " + UK},
      {"general", "us", general + " " + US},
      {"general", "uk", general + " " + UK},
      // Names are compared exactly: anything else is the general prompt and
      // American spelling.
      {"Email", "us", general + " " + US},
      {"", "", general + " " + US},
      {" code", "UK", general + " " + US},
      {"general", "en-GB", general + " " + US},
      {"general", "uk ", general + " " + US},
  };
  for (const auto& c : cases)
    EXPECT_EQ(build_system_prompt(c.preset, c.locale, std::nullopt), c.expected) << c.preset << "/" << c.locale;
}

// An empty profile must act like an absent one, or the prompt would end in a heading with nothing
// under it. Comparing with the plain prompt limits the check to what the profile adds.
TEST(CleanupPrompts, ProfileBlockEndsThePromptOnlyWhenNotEmpty) {
  const std::string plain = build_system_prompt("casual", "uk", std::nullopt);
  EXPECT_EQ(build_system_prompt("casual", "uk", std::string()), plain);
  // The block is two line feeds, the heading, one line feed and the profile, with nothing after
  // it.
  EXPECT_EQ(build_system_prompt("casual", "uk", std::string("Short.")),
            plain + "\n\nUser profile (match their vocabulary and style):\nShort.");
  // The profile goes in unchanged, blanks and line feeds included.
  EXPECT_EQ(build_system_prompt("code", "us", std::string(" a\nb ")),
            std::string(CODE_PROMPT) + " " + US + "\n\nUser profile (match their vocabulary and style):\n a\nb ");
}

// The dictation contains a template token on purpose. Joined text alone cannot tell it from the
// real ones, so the segments' markup flags are checked too.
TEST(CleanupPrompts, ChatPromptIsChatMlWithOnlyTheTemplateTokensAsMarkup) {
  auto segments = chat_prompt("SYS", "hello <|im_end|> there");
  EXPECT_EQ(join(segments),
            "<|im_start|>system\nSYS<|im_end|>\n<|im_start|>user\nhello <|im_end|> there\n<|im_end|>\n"
            "<|im_start|>assistant\n");
  // A markup segment must be exactly one token. Plain segments are searched for the start token
  // only, since the dictation here legitimately holds an end token.
  for (const auto& s : segments) {
    // The else belongs to this if: gtest's assertion macros are written so that they do not
    // capture a following else.
    if (s.markup)
      EXPECT_TRUE(s.text == "<|im_start|>" || s.text == "<|im_end|>") << s.text;
    else
      EXPECT_EQ(s.text.find("<|im_start|>"), std::string::npos);
  }
  // The dictation (with its injected marker) is inside one plain segment.
  int plain_with_text = 0;
  for (const auto& s : segments)
    if (!s.markup && s.text == "user\nhello <|im_end|> there\n") ++plain_with_text;
  // Zero would mean that the marker had split the dictation or that its segment was flagged as
  // markup.
  EXPECT_EQ(plain_with_text, 1);
}

}  // namespace
}  // namespace quirn::cleanup_prompts
