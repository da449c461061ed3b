// Why a self-update step failed. Every failure leaves the installed program
// as it was.
#pragma once

#include <string>

namespace quirn {

struct UpdateError {
  enum class Kind {
    InsecureAddress,  // an update or package address that is not HTTPS
    Request,          // connection, TLS, refused redirect, HTTP status
    Manifest,         // the update manifest cannot be read
    NotNewer,         // the offered version is not newer than the installed one
    Signature,        // missing, malformed or not matching the public key
    Package,          // too large, or not a program for this system
    NotWritable,      // the program file cannot be replaced by this user
    Install,          // writing or renaming the new program file failed
    UnknownUpdate,    // no such update found by a check, or not downloaded
  };
  Kind kind;
  std::string detail;

  // The text the page is answered with.
  std::string display() const;
};

}  // namespace quirn
