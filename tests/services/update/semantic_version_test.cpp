/*
 * Checks which texts parse as versions and how the parsed versions compare, using tables of
 * literals.
 */
#include "services/update/semantic_version.h"

#include <gtest/gtest.h>

namespace quirn {
namespace {

TEST(SemanticVersion, ParsesOnlySemanticVersions) {
  for (auto good : {"1.0.3", "v1.0.4", "10.20.30", "1.0.4-rc.1", "1.0.4+build.7", "1.0.4-alpha-1.0+x"})
    EXPECT_TRUE(SemanticVersion::parse(good)) << good;
  // Numbers with leading zeros are refused, in the pre-release part too, and so are empty
  // identifiers.
  for (auto bad :
       {"", "1", "1.0", "1.0.3.4", "01.0.3", "1.0.x", "1.0.3-", "1.0.3-01", "1.0.3+", "1.0.3-a..b", " 1.0.3"})
    EXPECT_FALSE(SemanticVersion::parse(bad)) << bad;
  // The leading "v" and the build part are not written back.
  EXPECT_EQ(SemanticVersion::parse("v1.2.3-rc.1+b")->to_string(), "1.2.3-rc.1");
}

TEST(SemanticVersion, OrdersByPrecedence) {
  // Each is lower than the next.
  const char* ordered[] = {"1.0.2",        "1.0.3-alpha",   "1.0.3-alpha.1", "1.0.3-alpha.beta",
                           "1.0.3-beta.2", "1.0.3-beta.11", "1.0.3-rc.1",    "1.0.3",
                           "1.0.4",        "1.1.0",         "1.10.0",        "2.0.0"};
  // Comparing neighbours covers the rules in turn: numeric identifiers compare as numbers (beta.2
  // before beta.11) and rank below words, and a pre-release comes before its release.
  for (size_t i = 0; i + 1 < std::size(ordered); ++i)
    EXPECT_LT(*SemanticVersion::parse(ordered[i]), *SemanticVersion::parse(ordered[i + 1]))
        << ordered[i] << " < " << ordered[i + 1];
  EXPECT_EQ(*SemanticVersion::parse("1.0.3+a"), *SemanticVersion::parse("1.0.3+b"));
}

}  // namespace
}  // namespace quirn
