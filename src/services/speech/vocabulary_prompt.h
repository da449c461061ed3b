// The initial prompt that biases speech recognition towards the user's words.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "services/store/records.h"

namespace quirn {

// Whisper reads at most half its text context (224 tokens for the released
// models) of a prompt and drops the rest from the front; a list of names
// takes about three bytes a token. The prompt is kept within this many
// bytes, so a vocabulary of any size costs a dictation no more than that.
inline constexpr size_t VOCABULARY_PROMPT_MAX_BYTES = 700;
// A longer word is never in the prompt: no name is this long, and a run of
// tens of thousands of letters overflows the stack of whisper.cpp's tokenizer.
inline constexpr size_t VOCABULARY_WORD_MAX_BYTES = 100;
// More words than a prompt can hold (each takes at least three bytes with its
// separator): how many of the newest words a dictation reads from the store.
inline constexpr size_t VOCABULARY_PROMPT_MAX_WORDS = VOCABULARY_PROMPT_MAX_BYTES / 3 + 1;

// "The following words may appear: A, b." with whole words of `words`, in the
// given order; nothing when no word fits. When not all fit within
// VOCABULARY_PROMPT_MAX_BYTES, the most recently added (latest `created_at`,
// then highest id) are kept. Words over VOCABULARY_WORD_MAX_BYTES, empty or
// holding a NUL (which the engine refuses) are left out.
std::optional<std::string> vocabulary_prompt(const std::vector<VocabularyRecord>& words);

}  // namespace quirn
