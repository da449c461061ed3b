// The initial prompt that biases speech recognition towards the user's words.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "services/store/records.h"

namespace quirn {

// "The following words may appear: A, b." with the words in the given order;
// nothing for an empty vocabulary.
std::optional<std::string> vocabulary_prompt(const std::vector<VocabularyRecord>& words);

}  // namespace quirn
