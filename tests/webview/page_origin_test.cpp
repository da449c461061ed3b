/*
 * Checks that origin_of cuts an address down to scheme, host and explicit port, so path and query
 * do not change the result.
 */
#include "webview/page_origin.h"

#include <gtest/gtest.h>

namespace quirn {
namespace {

TEST(PageOrigin, IsSchemeAndHostOfTheAddress) {
  EXPECT_EQ(origin_of("quirn://localhost/index.html"), "quirn://localhost");
  EXPECT_EQ(origin_of("quirn://localhost"), "quirn://localhost");
  EXPECT_EQ(origin_of("https://example.com:8443/a?b#c"), "https://example.com:8443");
  EXPECT_EQ(origin_of("about:blank"), "");
  EXPECT_EQ(origin_of(""), "");
}

}  // namespace
}  // namespace quirn
