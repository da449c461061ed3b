/*
 * Feeds manifest texts to parse_update_manifest and checks the fields read for the asked platform,
 * or the exact error text when a manifest cannot be used.
 */
#include "services/update/update_manifest.h"

#include <gtest/gtest.h>

namespace quirn {
namespace {

TEST(UpdateManifest, ReadsThePackageOfThisSystem) {
  // The package asked for is listed second, so a parser that took the first entry would give the
  // x64 address and fail.
  auto m = parse_update_manifest(R"({"version": "1.0.4", "notes": "n", "pub_date": "d",
      "platforms": {"linux-x86_64": {"url": "https://a/x64", "signature": "S"},
                    "linux-aarch64": {"url": "https://a/arm", "signature": "T"}}})",
                                 "linux-aarch64");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->version_text, "1.0.4");
  EXPECT_EQ(m->url, "https://a/arm");
  EXPECT_EQ(m->signature, "T");
  EXPECT_EQ(m->notes, "n");

  // Without a platforms object the top-level url is used, and a missing signature becomes an empty
  // string, not an error.
  auto single = parse_update_manifest(R"({"version": "2.0.0", "url": "https://a/q"})", "linux-x86_64");
  ASSERT_TRUE(single) << single.error();
  EXPECT_EQ(single->url, "https://a/q");
  EXPECT_EQ(single->signature, "");  // refused later, when downloading
}

TEST(UpdateManifest, SaysWhatIsWrong) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"[]", "not a JSON object"},
      {"{", "not a JSON object"},
      {R"({"url": "https://a"})", "no version"},
      {R"({"version": 104, "url": "https://a"})", "no version"},
      {R"({"version": "1.0", "url": "https://a"})", "the version \"1.0\" is not a semantic version"},
      {R"({"version": "1.0.4", "platforms": {"windows-x86_64": {"url": "https://a"}}})", "no package for linux-x86_64"},
      {R"({"version": "1.0.4", "platforms": {"linux-x86_64": {"signature": "S"}}})",
       "no package address for linux-x86_64"},
  };
  // The platform is linux-x86_64 throughout, so the manifest that lists windows alone has no
  // package to give.
  for (const auto& c : cases) {
    auto m = parse_update_manifest(c.text, "linux-x86_64");
    ASSERT_FALSE(m) << c.text;
    EXPECT_EQ(m.error(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace quirn
