// Removal of spoken filler phrases and words before a dictation goes to a
// cleanup model.
#pragma once

#include <string>
#include <string_view>

namespace quirn {

// Two passes:
// 1. Phrases ("you know what I mean", ..., "a little bit"), in a fixed order:
//    every case-insensitive occurrence is cut out as plain substring matching
//    with no word boundaries ("I meant" loses "I mean"); the cut removes
//    exactly the matched characters and leaves its neighbours as they were.
// 2. Words: the text is split at runs of Unicode white space and a word is
//    dropped when its lower-case form, as it is or with "!,.?" trimmed from
//    both ends, is a filler word ("um", "uh", ..., "like,", "so,"; the comma
//    entries only match a word ending in exactly that comma).
// The kept words are joined by single blanks; the result may be empty.
std::string strip_fillers(std::string_view text);

}  // namespace quirn
