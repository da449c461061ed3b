#include "services/update/minisign.h"

#include <gtest/gtest.h>

#include "support/minisign_tool.h"
#include "support/temp_dir.h"

namespace quirn {
namespace {

using testing::base64;

class MinisignTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  testing::MinisignKeys keys{dir / "keys"};
  testing::MinisignKeys other_keys{dir / "other"};
  MinisignPublicKey key() { return *parse_minisign_public_key(keys.public_key_base64()); }
};

TEST_F(MinisignTest, PublicKeyIsTheBase64OfTheWholeFile) {
  auto text = keys.public_key_base64();
  // minisign writes the key id in the comment line without leading zeros, so
  // one key in sixteen has a shorter file: 152 characters is the longest.
  EXPECT_LE(text.size(), 152u);
  EXPECT_EQ(text.size() % 4, 0u);
  auto parsed = parse_minisign_public_key(text);
  ASSERT_TRUE(parsed) << parsed.error();
  // The id in the file's comment line is the one minisign printed.
  auto comment = testing::read_file(dir / "keys" / "minisign.pub");
  auto id = parsed->key_id_text();
  EXPECT_NE(comment.find(id.substr(id.find_first_not_of('0'))), std::string::npos) << comment << " / " << id;

  for (std::string bad :
       {std::string("not base64!"), base64("just text\n"), base64("untrusted comment: x\n" + base64("Ed123") + "\n")})
    EXPECT_FALSE(parse_minisign_public_key(bad)) << bad;
}

TEST_F(MinisignTest, PreHashedAndLegacySignaturesVerify) {
  const std::string data = std::string(
                               "\x7f"
                               "ELF",
                               4) +
                           std::string(100000, 'q');
  for (bool legacy : {false, true}) {
    auto verified = verify_minisign(key(), keys.sign(data, legacy, "release 1.0.4"), data);
    ASSERT_TRUE(verified) << (legacy ? "legacy: " : "prehashed: ") << verified.error();
    EXPECT_EQ(*verified, "release 1.0.4");
  }
}

TEST_F(MinisignTest, RefusesTamperedDataOtherKeysAndAlteredComments) {
  const std::string data = "the new program";
  const std::string sig = keys.sign(data);

  std::string tampered = data;
  tampered[3] ^= 1;
  EXPECT_EQ(verify_minisign(key(), sig, tampered).error(), "the signature does not match the data");
  EXPECT_EQ(verify_minisign(key(), keys.sign(data, true), tampered).error(), "the signature does not match the data");

  auto foreign = verify_minisign(key(), other_keys.sign(data), data);
  ASSERT_FALSE(foreign);
  EXPECT_TRUE(foreign.error().starts_with("the signature was made with another key (key id ")) << foreign.error();

  // The trusted comment changed after signing: the global signature fails.
  auto file = testing::unbase64(sig);
  auto at = file.find("\ntrusted comment: ");
  ASSERT_NE(at, std::string::npos);
  file.insert(at + 18, "x");
  auto altered = verify_minisign(key(), base64(file), data);
  ASSERT_FALSE(altered) << *altered;
  EXPECT_EQ(altered.error(), "the trusted comment's signature does not match");
  // The untrusted comment is not signed and may say anything.
  auto relabelled = testing::unbase64(sig);
  relabelled.insert(relabelled.find(':') + 2, "relabelled ");
  EXPECT_TRUE(verify_minisign(key(), base64(relabelled), data));

  for (std::string bad : {std::string(), std::string("%%%"), base64("untrusted comment: x\nAAAA\n")})
    EXPECT_FALSE(verify_minisign(key(), bad, data)) << bad;
}

}  // namespace
}  // namespace quirn
