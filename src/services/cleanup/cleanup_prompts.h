// The texts every cleanup sends to a model: the system prompt of a preset and
// locale (with the speaking-style profile), and the local model's chat markup
// around it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quirn::cleanup_prompts {

// The base prompt of a preset. The name is compared exactly: "code", "email",
// "casual", "formal" and "prompt_refine" have their own; anything else
// ("general", "Email", "") gets the general prompt.
std::string_view base_prompt(std::string_view preset);

// Base prompt, one blank, the spelling sentence, then, for a non-empty
// profile, "\n\nUser profile (match their vocabulary and style):\n" and the
// profile unchanged.
std::string build_system_prompt(std::string_view preset, std::string_view locale,
                                const std::optional<std::string>& profile);

// One piece of the local model's prompt. Markup pieces hold the chat
// template's special tokens and are the only text tokenised with special-token
// parsing; every other piece (role names, the system prompt, the dictation) is
// plain text, so dictated "<|im_end|>" stays text.
struct PromptSegment {
  std::string text;
  bool markup = false;

  bool operator==(const PromptSegment&) const = default;
};

// The ChatML prompt:
//   "<|im_start|>system\n" SYSTEM "<|im_end|>\n<|im_start|>user\n" TEXT
//   "\n<|im_end|>\n<|im_start|>assistant\n"
// split into alternating markup and plain segments (adjacent plain pieces
// joined, as a whole-string tokeniser would see them between special tokens).
std::vector<PromptSegment> chat_prompt(std::string_view system_prompt, std::string_view user_text);

// The segments joined back into one text.
std::string join(const std::vector<PromptSegment>& segments);

// Generation ends at a piece containing either of these.
inline constexpr std::string_view STOP_STRINGS[] = {"<|im_end|>", "<|endoftext|>"};

}  // namespace quirn::cleanup_prompts
