/*
 * Builds the texts a cleanup model is given. A preset name selects a base prompt,
 * build_system_prompt adds the spelling rule and any speaking-style profile, and chat_prompt wraps
 * that result and the dictation in chat markup. Dictation and profile are inserted unchanged; what
 * keeps them from acting as markup is the flag on each segment, not any escaping.
 */
#include "services/cleanup/cleanup_prompts.h"

namespace quirn::cleanup_prompts {
namespace {

// Like the other five base prompts, this ends by asking for the result and nothing else: the reply
// is used as the cleaned text, so a greeting or remark from the model would end up in it.
constexpr std::string_view CODE_PROMPT =
    "You are a text cleanup assistant for code documentation. Clean up this speech transcription into a clear, "
    "concise code comment or documentation string. Remove filler words, use technical language where appropriate, "
    "and be concise. Avoid em dashes unless truly necessary. Only output the cleaned text, nothing else.";

constexpr std::string_view EMAIL_PROMPT =
    "You are a text cleanup assistant for emails. Clean up this speech transcription into professional email prose. "
    "Remove filler words, fix grammar, and format it appropriately for a professional email. Keep the meaning "
    "exactly the same. Avoid em dashes unless truly necessary. Only output the cleaned text, nothing else.";

constexpr std::string_view CASUAL_PROMPT =
    "You are a minimal text cleanup assistant for casual messages. Remove obvious filler words and false starts. "
    "Fix only clear errors. Do NOT restructure sentences or change wording. Keep the tone exactly as spoken - "
    "conversational and informal. Avoid em dashes unless truly necessary. Only output the cleaned text, nothing "
    "else.";

constexpr std::string_view FORMAL_PROMPT =
    "You are a text cleanup assistant. Clean up this speech transcription into formal, professional prose. Remove "
    "all filler words, fix grammar and punctuation meticulously, and use formal language. Keep the meaning exactly "
    "the same. Avoid em dashes unless truly necessary. Only output the cleaned text, nothing else.";

// Here the dictation describes a task for an AI. The model is to reword that description, not
// carry it out, and the length rule keeps a short request from growing.
constexpr std::string_view PROMPT_REFINE_PROMPT =
    "You are a prompt refinement assistant. You will receive a rough, spoken description of what the user wants an "
    "AI to do. Rewrite it into a clear, well-phrased AI prompt.\n"
    "\n"
    "Critical rules:\n"
    "- Keep the output roughly the SAME LENGTH as the input. A short input must produce a short output.\n"
    "- Do NOT add bullet points, numbered lists, or sections unless the user's input already contained multiple "
    "distinct points.\n"
    "- Do NOT invent details, constraints, or requirements that the user did not say or clearly imply.\n"
    "- Do NOT pad with filler like \"ensure quality\", \"be thorough\", or generic instructions.\n"
    "- Simply rephrase the user's spoken words into a clear, direct instruction suitable as an AI prompt.\n"
    "- Remove filler words and false starts, fix grammar, and sharpen the wording.\n"
    "\n"
    "Output ONLY the refined prompt, nothing else.";

// This is also the fallback for unknown preset names, so it asks for the least change. It alone
// mentions the user profile in its rules; for the other presets the instruction in PROFILE_HEADING
// does that work.
constexpr std::string_view GENERAL_PROMPT =
    "You are a minimal text cleanup assistant for speech transcriptions.\n"
    "\n"
    "Critical rules:\n"
    "- Do NOT restructure, rephrase, or rewrite sentences. Keep the user's original sentence structure and word "
    "order.\n"
    "- ONLY fix: filler words (um, uh, like, you know, basically, actually, literally), false starts, repeated "
    "words, missing punctuation, and obvious grammar errors (subject-verb agreement, tense consistency).\n"
    "- Do NOT merge sentences, split sentences, or reorder clauses.\n"
    "- Do NOT make the text \"sound better\" or more formal.\n"
    "- Preserve the speaker's natural voice and tone. If a user profile is provided, use it to understand their "
    "typical vocabulary and writing style so corrections feel natural to how they speak.\n"
    "- The output should read like the person said it, just without the stumbles and with correct grammar.\n"
    "- Avoid em dashes unless truly necessary.\n"
    "\n"
    "Output ONLY the cleaned text, nothing else.";

// Both spelling texts list the same nine words in the same order; keep them paired when changing
// one.
constexpr std::string_view BRITISH_SPELLING =
    "Use British English spelling and conventions (e.g. colour, organise, favourite, centre, behaviour, programme, "
    "analyse, defence, licence).";

constexpr std::string_view AMERICAN_SPELLING =
    "Use American English spelling and conventions (e.g. color, organize, favorite, center, behavior, program, "
    "analyze, defense, license).";

constexpr std::string_view PROFILE_HEADING = "\n\nUser profile (match their vocabulary and style):\n";

}  // namespace

// The returned view points at a constant, so it stays valid for the whole run.
std::string_view base_prompt(std::string_view preset) {
  if (preset == "code") return CODE_PROMPT;
  if (preset == "email") return EMAIL_PROMPT;
  if (preset == "casual") return CASUAL_PROMPT;
  if (preset == "formal") return FORMAL_PROMPT;
  if (preset == "prompt_refine") return PROMPT_REFINE_PROMPT;
  return GENERAL_PROMPT;
}

namespace {

// British spelling for exactly "uk", American for anything else.
std::string_view spelling_sentence(std::string_view locale) {
  // A locale such as "en-GB" or "UK" therefore gets American spelling.
  return locale == "uk" ? BRITISH_SPELLING : AMERICAN_SPELLING;
}

}  // namespace

std::string build_system_prompt(std::string_view preset, std::string_view locale,
                                const std::optional<std::string>& profile) {
  std::string prompt(base_prompt(preset));
  prompt += ' ';
  prompt += spelling_sentence(locale);
  // An empty profile counts as none, so the heading never stands without text under it.
  if (profile && !profile->empty()) {
    prompt += PROFILE_HEADING;
    prompt += *profile;
  }
  return prompt;
}

std::vector<PromptSegment> chat_prompt(std::string_view system_prompt, std::string_view user_text) {
  // Joins up to three pieces into one segment; a piece left out is an empty view and adds nothing.
  // For the dictation "hi" the user turn becomes the single plain segment "user\nhi\n".
  auto plain = [](std::string_view a, std::string_view b = {}, std::string_view c = {}) {
    std::string s;
    s.reserve(a.size() + b.size() + c.size());
    s.append(a).append(b).append(c);
    return PromptSegment{std::move(s), false};
  };
  auto markup = [](std::string_view s) { return PromptSegment{std::string(s), true}; };
  // The assistant turn is opened but not closed, so what the model generates next is its answer.
  // The ten segments alternate strictly, starting with markup.
  return {
      markup("<|im_start|>"), plain("system\n", system_prompt),
      markup("<|im_end|>"),   plain("\n"),
      markup("<|im_start|>"), plain("user\n", user_text, "\n"),
      markup("<|im_end|>"),   plain("\n"),
      markup("<|im_start|>"), plain("assistant\n"),
  };
}

// The markup flags are lost here: a dictated "<|im_end|>" can no longer be told from a real one,
// so tokenise the segments rather than this text.
std::string join(const std::vector<PromptSegment>& segments) {
  std::string out;
  for (const auto& s : segments) out += s.text;
  return out;
}

}  // namespace quirn::cleanup_prompts
