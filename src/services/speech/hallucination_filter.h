// Phrases the speech model tends to invent from silence or noise ("thank
// you", "please subscribe", ...). A dictation whose whole text is one of them
// is dropped.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace quirn {

inline constexpr std::array<std::string_view, 14> HALLUCINATION_PHRASES = {"bye",
                                                                           "thanks",
                                                                           "goodbye",
                                                                           "see you",
                                                                           "the end",
                                                                           "thank you",
                                                                           "subscribe",
                                                                           "please subscribe",
                                                                           "see you next time",
                                                                           "thank you so much",
                                                                           "like and subscribe",
                                                                           "thanks for watching",
                                                                           "thanks for listening",
                                                                           "thank you for watching"};

// The form the phrases are compared in: trimmed of Unicode whitespace, fully
// lower-cased, then every "!", ",", "." and "?" removed wherever it stands
// (nothing is trimmed again).
std::string normalize_for_hallucination_check(std::string_view text);

// True when the normalised form is exactly one of the phrases.
bool is_hallucination(std::string_view normalized);

}  // namespace quirn
