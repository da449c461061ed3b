/*
 * Reduces a transcript to a bare lower-case form and looks that up in the fixed phrase list by
 * whole-string comparison.
 */
#include "services/speech/hallucination_filter.h"

#include <algorithm>

#include "core/text.h"

namespace quirn {

std::string normalize_for_hallucination_check(std::string_view text) {
  std::string lowered = text::to_lower(text::trim(text));
  // " Thank you!" ends as "thank you".
  std::erase_if(lowered, [](char c) { return c == '!' || c == ',' || c == '.' || c == '?'; });
  return lowered;
}

bool is_hallucination(std::string_view normalized) {
  return std::ranges::find(HALLUCINATION_PHRASES, normalized) != HALLUCINATION_PHRASES.end();
}

}  // namespace quirn
