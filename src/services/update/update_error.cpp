/*
 * Turns an update failure into text for the user by putting words that depend on its kind before
 * the detail.
 */
#include "services/update/update_error.h"

namespace quirn {

std::string UpdateError::display() const {
  switch (kind) {
    case Kind::InsecureAddress: return "Update refused: " + detail;
    case Kind::Request: return "Update request failed: " + detail;
    case Kind::Manifest: return "Invalid update manifest: " + detail;
    case Kind::NotNewer: return "Update refused: " + detail;
    case Kind::Signature: return "Update refused: " + detail;
    case Kind::Package: return "Update refused: " + detail;
    case Kind::NotWritable: return detail;
    case Kind::Install: return "Failed to install the update: " + detail;
    case Kind::UnknownUpdate: return detail;
  }
  // Reached only if kind holds none of the listed values.
  return detail;
}

}  // namespace quirn
