#include "platform/hotkey.h"

namespace quirn {

std::string hotkey_text(const Hotkey& hotkey) {
  std::string out;
  for (auto [flag, name] : {std::pair{MOD_ALT, "Alt"}, std::pair{MOD_SUPER, "Super"}, std::pair{MOD_CONTROL, "Ctrl"},
                            std::pair{MOD_SHIFT, "Shift"}}) {
    if (hotkey.modifiers & flag) out += std::string(name) + "+";
  }
  std::string_view code = hotkey.code;
  if (code.size() == 4 && code.starts_with("Key")) code.remove_prefix(3);
  if (code.size() == 6 && code.starts_with("Digit")) code.remove_prefix(5);
  if (code == "IntlBackslash") code = "§";
  return out + std::string(code);
}

}  // namespace quirn
