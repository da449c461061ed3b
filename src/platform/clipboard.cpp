#include "platform/clipboard.h"

namespace quirn {

std::string ClipboardError::display() const {
  switch (kind) {
    case Kind::Start: return "Failed to run xclip: " + detail;
    case Kind::Write: return "Failed to write to xclip: " + detail;
    case Kind::Finish: return "xclip failed: " + detail;
  }
  return "xclip failed: " + detail;
}

}  // namespace quirn
