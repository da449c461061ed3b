#include "platform/window_system.h"

namespace quirn {

std::string_view paste_keys_name(PasteKeys keys) {
  switch (keys) {
    case PasteKeys::CtrlV: return "Ctrl+V";
    case PasteKeys::CtrlShiftV: return "Ctrl+Shift+V";
    case PasteKeys::ShiftInsert: return "Shift+Insert";
  }
  return "Ctrl+V";
}

}  // namespace quirn
