// A throw-away TLS identity for loopback test servers: a P-256 key and a
// self-signed certificate for 127.0.0.1, valid for a day, made in memory.
#pragma once

#include <filesystem>
#include <string>

namespace quirn::testing {

struct TestCertificate {
  std::string certificate_pem;
  std::string key_pem;

  static TestCertificate for_loopback();
  // Writes the certificate to `path`, for clients told to trust only it.
  void write_certificate(const std::filesystem::path& path) const;
};

}  // namespace quirn::testing
