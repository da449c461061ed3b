// A key combination as the global hotkey service takes it: a set of modifier
// flags and one key named by its W3C UI Events `code` value ("KeyK", "F6",
// "IntlBackslash").
#pragma once

#include <cstdint>
#include <string>

namespace quirn {

// Modifier flags. Super is the Command key's counterpart: the Super (Windows)
// key on Linux.
inline constexpr uint32_t MOD_ALT = 0x1;
inline constexpr uint32_t MOD_CONTROL = 0x8;
inline constexpr uint32_t MOD_SHIFT = 0x200;
inline constexpr uint32_t MOD_SUPER = 0x2000;

struct Hotkey {
  uint32_t modifiers = 0;  // an OR of the MOD_* flags
  std::string code;
  bool operator==(const Hotkey&) const = default;
};

// Human-readable form for messages, with this desktop's key names:
// "Alt+Ctrl+K", "F6", "Super+§".
std::string hotkey_text(const Hotkey& hotkey);

}  // namespace quirn
