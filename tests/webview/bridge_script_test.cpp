/*
 * Checks that receive_call passes a reply to the page as a single escaped string argument.
 */
#include "webview/bridge_script.h"

#include <gtest/gtest.h>

namespace quirn {
namespace {

TEST(BridgeScript, ReplyTextReachesThePageAsOneStringLiteral) {
  Json line = {{"id", 1}, {"ok", "\");alert(1);//</script>\u2028\xC3\xA9"}};
  std::string call = receive_call(line);
  std::string prefix = "window.__QUIRN__ && window.__QUIRN__.receive(";
  ASSERT_TRUE(call.starts_with(prefix));
  ASSERT_TRUE(call.ends_with(");"));
  std::string literal = call.substr(prefix.size(), call.size() - prefix.size() - 2);
  for (unsigned char ch : literal) EXPECT_LT(ch, 0x80);  // non-ASCII escaped
  // The inner parse undoes the string literal, the outer one the reply's own JSON.
  EXPECT_EQ(Json::parse(Json::parse(literal).get<std::string>()), line);
}

}  // namespace
}  // namespace quirn
