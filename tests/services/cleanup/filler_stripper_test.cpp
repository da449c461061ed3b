#include "services/cleanup/filler_stripper.h"

#include <gtest/gtest.h>

namespace quirn {
namespace {

TEST(FillerStripper, RemovesPhrasesThenWords) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Um, so I mean, like, the thing is basically done.", "so , the thing is basically done."},
      {"I meant it", "t it"},  // no word boundaries
      {"You know, it works", ", it works"},
      {"right, well, so, OK", "OK"},
      {"I kind of like it", "I it"},  // "kind of like" before "kind of"
      {"This is a little bitter", "This is ter"},
      {"you know you know what I mean", ""},
      {"Well. Like I said, um... it's done, right?", "Well. Like I said, it's done, right?"},
      {"um UM Um, uh... hmm? Hmm!", ""},
      {"like so well. right? basically", "like so well. right? basically"},  // comma entries need the comma
      {"TO BE HONEST it Sort Of works", "it works"},
      {"  spaced \t out\n words  ", "spaced out words"},
      {"", ""},
      {"I mean I mean I mean ok", "ok"},  // every occurrence, not only the first
  };
  for (const auto& c : cases) EXPECT_EQ(strip_fillers(c.in), c.out) << c.in;
}

TEST(FillerStripper, CaseMappingThatChangesLengthDoesNotShiftTheCut) {
  // U+0130 lowers to two characters, the Kelvin sign to one shorter byte run.
  EXPECT_EQ(strip_fillers("\u0130\u0130 I mean it"), "\u0130\u0130 it");
  EXPECT_EQ(strip_fillers("\u212A\u212A you know done"), "\u212A\u212A done");
  // The Kelvin sign lowers to "k", so it is part of a match and is cut with it.
  EXPECT_EQ(strip_fillers("a \u212Aind of b"), "a b");
  // U+0130 lowers to "i" plus a combining dot, which does not match "i mean".
  EXPECT_EQ(strip_fillers("\u0130 mean"), "\u0130 mean");
}

}  // namespace
}  // namespace quirn
