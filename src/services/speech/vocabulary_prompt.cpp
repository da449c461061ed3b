/*
 * Builds the prompt in three steps on indices instead of the words themselves: order the usable
 * words by recency, pick greedily what fits the byte budget, then sort the picked indices and join
 * their words. Since an index is also a position in the input, that last sort restores the given
 * order.
 */
#include "services/speech/vocabulary_prompt.h"

#include <algorithm>
#include <numeric>
#include <string_view>

namespace quirn {
namespace {

constexpr std::string_view PREFIX = "The following words may appear: ";
constexpr std::string_view SEPARATOR = ", ";
constexpr std::string_view SUFFIX = ".";

bool usable(const std::string& word) {
  return !word.empty() && word.size() <= VOCABULARY_WORD_MAX_BYTES && word.find('\0') == std::string::npos;
}

}  // namespace

std::optional<std::string> vocabulary_prompt(const std::vector<VocabularyRecord>& words) {
  std::vector<size_t> newest_first;
  for (size_t i = 0; i < words.size(); ++i)
    if (usable(words[i].word)) newest_first.push_back(i);
  std::stable_sort(newest_first.begin(), newest_first.end(), [&](size_t a, size_t b) {
    if (words[a].created_at != words[b].created_at) return words[a].created_at > words[b].created_at;
    return words[a].id > words[b].id;
  });

  // Whole words only: one that does not fit is skipped and a shorter, older one may still fit.
  size_t used = PREFIX.size() + SUFFIX.size();
  std::vector<size_t> chosen;
  for (size_t i : newest_first) {
    // The prefix and suffix take 33 bytes. A first word of 5 bytes brings the total to 38; a
    // second of 5 costs 7 with its separator and makes it 45.
    const size_t cost = words[i].word.size() + (chosen.empty() ? 0 : SEPARATOR.size());
    if (used + cost > VOCABULARY_PROMPT_MAX_BYTES) continue;
    used += cost;
    chosen.push_back(i);
  }
  if (chosen.empty()) return std::nullopt;

  std::sort(chosen.begin(), chosen.end());  // back to the given order
  std::string prompt(PREFIX);
  for (size_t n = 0; n < chosen.size(); ++n) {
    if (n) prompt += SEPARATOR;
    prompt += words[chosen[n]].word;
  }
  return prompt + std::string(SUFFIX);
}

}  // namespace quirn
