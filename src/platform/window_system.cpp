#include "platform/window_system.h"

namespace quirn {

std::string_view paste_keys_name(PasteKeys keys) { return keys == PasteKeys::CtrlShiftV ? "Ctrl+Shift+V" : "Ctrl+V"; }

}  // namespace quirn
