#include "core/text.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

namespace quirn::text {
namespace {

TEST(Text, TrimRemovesUnicodeWhitespaceOnly) {
  EXPECT_EQ(trim("  hello world \t\n"), "hello world");
  EXPECT_EQ(trim("\u00A0\u2003caf\u00e9\u3000"), "caf\u00e9");  // NBSP, em space, ideographic space
  EXPECT_EQ(trim(" \n\t"), "");
  EXPECT_EQ(trim(""), "");
}

TEST(Text, CaseMappingIsFullUnicode) {
  EXPECT_EQ(to_upper("stra\u00dfe fn"), "STRASSE FN");
  EXPECT_EQ(to_lower("\u00c9COLE"), "\u00e9cole");
}

TEST(Text, WordSplittingUsesRunsOfWhitespace) {
  struct Case {
    const char* text;
    size_t words;
  } cases[] = {{"", 0}, {"   ", 0}, {"one", 1}, {"  two  words ", 2}, {"a\nb\tc", 3}, {"x\u2003y", 2}};
  for (const auto& c : cases) EXPECT_EQ(count_words(c.text), c.words) << c.text;
}

TEST(Text, AsciiWhitespaceMatchesTheUnicodeProperty) {
  for (char32_t c = 1; c < 0x80; ++c) {
    std::string s = std::string("a") + static_cast<char>(c) + "b";
    EXPECT_EQ(count_words(s), u_isUWhiteSpace(static_cast<UChar32>(c)) ? 2u : 1u) << static_cast<int>(c);
  }
  EXPECT_EQ(to_lower("MiXeD 42 ASCII"), "mixed 42 ascii");
}

TEST(Text, RepairUtf8ReplacesOnlyBrokenSequences) {
  EXPECT_EQ(repair_utf8("ok \xC3\xA9"), "ok \xC3\xA9");
  EXPECT_EQ(repair_utf8("bad \xC3"), "bad \xEF\xBF\xBD");
  EXPECT_EQ(char_count("h\xC3\xA9llo"), 5u);
}

}  // namespace
}  // namespace quirn::text
