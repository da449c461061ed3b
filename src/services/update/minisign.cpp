/*
 * Decodes minisign public keys and signatures and checks Ed25519 signatures over a byte string
 * with libsodium. Both entry points unwrap two layers: the outer base64 gives a text file, and the
 * base64 line inside it gives fixed-width binary fields that are cut out by offset. Verification
 * then goes through the format, the key id, the signature over the data and last the global
 * signature, which ties the trusted comment to that first signature. The trusted comment is
 * returned only when both signatures hold.
 */
#include "services/update/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace quirn {
namespace {

constexpr std::string_view UNTRUSTED = "untrusted comment:";
constexpr std::string_view TRUSTED = "trusted comment: ";

void sodium_ready() {
  // The static local makes sodium_init run once, on the first call, even when several threads
  // arrive together.
  static const int ready = sodium_init();
  (void)ready;
}

std::optional<std::string> from_base64(std::string_view text) {
  sodium_ready();
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  // Four base64 characters give at most three bytes, so the text's own length is always room
  // enough.
  std::string out(text.size(), '\0');
  size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium can report success after stopping at a foreign character. The
  // comparison with the end of the text turns such input down, and so are line breaks inside the
  // base64, as no characters are set to be ignored.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

// The file's lines without their line ends; a last empty line is dropped.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    // For "a\n" this leaves nothing, so the loop ends with one line and no empty second one.
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string hex_id(const uint8_t* id) {
  // minisign prints the id as a little-endian 64-bit number.
  std::string out;
  // The last byte is the most significant: the stored bytes 01 02 03 04 05 06 07 08 print as
  // 0807060504030201.
  for (int i = 7; i >= 0; --i) out += fmt::format("{:02X}", id[i]);
  return out;
}

}  // namespace

std::string MinisignPublicKey::key_id_text() const { return hex_id(key_id.data()); }

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view file_base64) {
  auto file = from_base64(file_base64);
  if (!file) return std::unexpected(std::string("the public key is not valid base64"));
  auto lines = lines_of(*file);
  if (lines.size() < 2 || !lines[0].starts_with(UNTRUSTED))
    return std::unexpected(std::string("the public key is not a minisign public-key file"));
  auto raw = from_base64(lines[1]);
  if (!raw || raw->size() != 2 + 8 + 32 || raw->substr(0, 2) != "Ed")
    return std::unexpected(std::string("the public key line is not an Ed25519 minisign key"));
  MinisignPublicKey key;
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, 32, key.key.begin());
  return key;
}

std::expected<std::string, std::string> verify_minisign(const MinisignPublicKey& key,
                                                        std::string_view signature_file_base64, std::string_view data) {
  sodium_ready();
  auto file = from_base64(signature_file_base64);
  if (!file) return std::unexpected(std::string("the signature is not valid base64"));
  auto lines = lines_of(*file);
  if (lines.size() < 4 || !lines[0].starts_with(UNTRUSTED) || !lines[2].starts_with(TRUSTED))
    return std::unexpected(std::string("the signature is not a minisign signature file"));
  auto sig = from_base64(lines[1]);
  // 2 + 8 + 64 = 74 bytes: the algorithm at 0, the key id at 2, the signature at 10. The view and
  // pointers taken below point into sig, which must outlive them.
  if (!sig || sig->size() != 2 + 8 + crypto_sign_BYTES)
    return std::unexpected(std::string("the signature line is malformed"));
  std::string_view algorithm = std::string_view(*sig).substr(0, 2);
  if (algorithm != "ED" && algorithm != "Ed")
    return std::unexpected(fmt::format("the signature algorithm is not supported"));
  const auto* id = reinterpret_cast<const uint8_t*>(sig->data() + 2);
  // A matching id proves nothing by itself. This check only gives a clearer error than the failed
  // signature that a wrong key would cause.
  if (!std::equal(key.key_id.begin(), key.key_id.end(), id))
    return std::unexpected(
        fmt::format("the signature was made with another key (key id {}, expected {})", hex_id(id), key.key_id_text()));
  const auto* signature = reinterpret_cast<const unsigned char*>(sig->data() + 10);

  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  const unsigned char* message = reinterpret_cast<const unsigned char*>(data.data());
  size_t message_length = data.size();
  if (algorithm == "ED") {
    // The null key makes this plain, unkeyed BLAKE2b with a 64-byte result, and the signature is
    // then checked over that digest.
    crypto_generichash(digest.data(), digest.size(), message, message_length, nullptr, 0);
    message = digest.data();
    message_length = digest.size();
  }
  if (crypto_sign_verify_detached(signature, message, message_length, key.key.data()) != 0)
    return std::unexpected(std::string("the signature does not match the data"));

  std::string trusted = lines[2].substr(TRUSTED.size());
  auto global = from_base64(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES)
    return std::unexpected(std::string("the trusted comment's signature is malformed"));
  // The global signature covers the 64 raw signature bytes and then the comment without its
  // prefix, so a comment of 5 characters makes a message of 69 bytes.
  std::string signed_comment(reinterpret_cast<const char*>(signature), crypto_sign_BYTES);
  signed_comment += trusted;
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()), signed_comment.size(),
                                  key.key.data()) != 0)
    return std::unexpected(std::string("the trusted comment's signature does not match"));
  return trusted;
}

}  // namespace quirn
