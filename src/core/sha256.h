// Incremental SHA-256 (libsodium), for checking downloaded files.
#pragma once

#include <sodium.h>

#include <string>
#include <string_view>

namespace quirn {

class Sha256 {
 public:
  Sha256();
  void update(std::string_view data);
  // Lower-case hex digest; the hasher is spent afterwards.
  std::string hex_digest();

 private:
  crypto_hash_sha256_state state_;
};

}  // namespace quirn
