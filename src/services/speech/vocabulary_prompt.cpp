#include "services/speech/vocabulary_prompt.h"

namespace quirn {

std::optional<std::string> vocabulary_prompt(const std::vector<VocabularyRecord>& words) {
  if (words.empty()) return std::nullopt;
  std::string prompt = "The following words may appear: ";
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) prompt += ", ";
    prompt += words[i].word;
  }
  return prompt + ".";
}

}  // namespace quirn
