// Key pairs and signatures made by Debian's minisign tool, for tests of the
// signature checks: the real format, from the real signer.
#pragma once

#include <filesystem>
#include <string>

namespace quirn::testing {

class MinisignKeys {
 public:
  // A new key pair without a password in `dir`; fails the test when the tool
  // is missing or fails.
  explicit MinisignKeys(const std::filesystem::path& dir);

  // base64 of the whole public-key file, as Quirn is configured with it.
  std::string public_key_base64() const;
  // base64 of the whole signature file for `data`; pre-hashed ("ED") unless
  // `legacy` ("Ed").
  std::string sign(const std::string& data, bool legacy = false,
                   const std::string& trusted_comment = "timestamp:1781000000\tfile:quirn") const;

 private:
  std::filesystem::path dir_;
  std::filesystem::path public_key_;
  std::filesystem::path secret_key_;
};

std::string base64(const std::string& bytes);
std::string unbase64(const std::string& text);
std::string read_file(const std::filesystem::path& path);

}  // namespace quirn::testing
