// minisign signatures (Ed25519, libsodium), as the minisign tool writes them.
//
// Public-key file: "untrusted comment: ..." then the base64 of "Ed", the
// 8-byte key id and the 32-byte key. Signature file: "untrusted comment: ...",
// the base64 of the algorithm ("ED": Ed25519 over the file's BLAKE2b-512, the
// default; "Ed": over the file itself, the legacy form), the key id and the
// 64-byte signature; then "trusted comment: <text>" and the base64 of the
// global signature over the signature followed by the trusted comment's text.
//
// Both are handed to Quirn as the base64 of the whole file.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace quirn {

struct MinisignPublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};
  // The key id as minisign prints it: 16 upper-case hex digits.
  std::string key_id_text() const;
};

// Reads a public key from the base64 of a public-key file.
std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view file_base64);

// Checks that the signature file (its base64) signs `data` under `key`, and
// that its trusted comment is signed too; returns the trusted comment. Error
// texts say what did not match: the format, the key id, the signature or the
// trusted comment.
std::expected<std::string, std::string> verify_minisign(const MinisignPublicKey& key,
                                                        std::string_view signature_file_base64, std::string_view data);

}  // namespace quirn
