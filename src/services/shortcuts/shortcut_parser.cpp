/*
 * Reads shortcut texts in two separate ways that share one splitter and one table of modifier
 * words. parse_shortcut turns a text into modifier bits and a key code for registration, while
 * normalize_shortcut turns it into the text that is stored and compared. validate_shortcut applies
 * the rules on part count, lone keys and reserved combinations, but leaves unknown keys to
 * parse_shortcut, so a caller that means to register needs both. The two special-key tests look at
 * the text alone and parse nothing.
 */
#include "services/shortcuts/shortcut_parser.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>

#include "core/text.h"

namespace quirn {
namespace {

// `word` is matched against lower-cased input, `flag` goes into the parsed hotkey and `canonical`
// into the normalized text.
struct ModifierWord {
  std::string_view word;
  uint32_t flag;
  std::string_view canonical;
};

// Words that share a flag must share a canonical name too, or two spellings of one combination
// would be stored as different texts: "super" and "meta" both become "Cmd".
constexpr std::array<ModifierWord, 9> MODIFIER_WORDS{{
    {"cmd", MOD_SUPER, "Cmd"},
    {"command", MOD_SUPER, "Cmd"},
    {"super", MOD_SUPER, "Cmd"},
    {"meta", MOD_SUPER, "Cmd"},
    {"ctrl", MOD_CONTROL, "Ctrl"},
    {"control", MOD_CONTROL, "Ctrl"},
    {"alt", MOD_ALT, "Alt"},
    {"option", MOD_ALT, "Alt"},
    {"shift", MOD_SHIFT, "Shift"},
}};

// Keys that may form a shortcut without a modifier, upper-cased.
constexpr std::array<std::string_view, 13> STANDALONE_NAMES{"HOME",  "END",        "PAGEUP",       "PAGEDOWN", "INSERT",
                                                            "PAUSE", "SCROLLLOCK", "NUMLOCK",      "FN",       "GLOBE",
                                                            "§",     "SECTION",    "INTLBACKSLASH"};

// Compared only after normalize_shortcut, so an entry may be written in any accepted spelling:
// "Cmd+Tab" is matched as "Cmd+TAB".
constexpr std::array<std::string_view, 26> RESERVED{"Cmd+C",     "Cmd+V",       "Cmd+X",       "Cmd+Z",       "Cmd+A",
                                                    "Cmd+S",     "Cmd+Q",       "Cmd+W",       "Cmd+N",       "Cmd+O",
                                                    "Cmd+P",     "Cmd+F",       "Cmd+H",       "Cmd+M",       "Cmd+Tab",
                                                    "Cmd+Space", "Cmd+Shift+3", "Cmd+Shift+4", "Cmd+Shift+5", "Alt+Tab",
                                                    "Ctrl+C",    "Ctrl+V",      "Ctrl+X",      "Ctrl+Z",      "Ctrl+A",
                                                    "Ctrl+S"};

// The result points into the constant table, so it stays valid; the argument must already be
// lower-cased.
const ModifierWord* modifier_word(std::string_view lower) {
  for (const auto& m : MODIFIER_WORDS)
    if (m.word == lower) return &m;
  return nullptr;
}

bool is_modifier_part(std::string_view part) { return modifier_word(text::to_lower(part)) != nullptr; }

// "F1" to "F24" -> its number, else nothing.
std::optional<int> function_key_number(std::string_view upper) {
  // At most two digits can follow the "F", so the sum below stays under 100 and cannot overflow.
  if (upper.size() < 2 || upper.size() > 3 || upper[0] != 'F') return std::nullopt;
  int n = 0;
  for (char c : upper.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  // The leading-zero test refuses "F05", which would otherwise count as 5 and give the code "F05".
  if (upper[1] == '0' || n < 1 || n > 24) return std::nullopt;
  return n;
}

// Upper-cased key name -> UI Events code.
std::optional<std::string> key_code(const std::string& upper) {
  static const std::map<std::string, std::string, std::less<>> NAMED{
      {"UP", "ArrowUp"},
      {"ARROWUP", "ArrowUp"},
      {"DOWN", "ArrowDown"},
      {"ARROWDOWN", "ArrowDown"},
      {"LEFT", "ArrowLeft"},
      {"ARROWLEFT", "ArrowLeft"},
      {"RIGHT", "ArrowRight"},
      {"ARROWRIGHT", "ArrowRight"},
      {"SPACE", "Space"},
      {"ENTER", "Enter"},
      {"RETURN", "Enter"},
      {"ESC", "Escape"},
      {"ESCAPE", "Escape"},
      {"TAB", "Tab"},
      {"HOME", "Home"},
      {"END", "End"},
      {"PAGEUP", "PageUp"},
      {"PAGEDOWN", "PageDown"},
      {"INSERT", "Insert"},
      {"DELETE", "Delete"},
      {"BACKSPACE", "Backspace"},
      {"PAUSE", "Pause"},
      {"NUMLOCK", "NumLock"},
      {"SCROLLLOCK", "ScrollLock"},
      {"FN", "Fn"},
      {"GLOBE", "Fn"},
      {"§", "IntlBackslash"},
      {"SECTION", "IntlBackslash"},
      {"INTLBACKSLASH", "IntlBackslash"},
  };
  // The one-character cases come first: "7" gives "Digit7", "F" gives "KeyF", and "F6" is its own
  // code.
  if (upper.size() == 1 && upper[0] >= '0' && upper[0] <= '9') return "Digit" + upper;
  if (upper.size() == 1 && upper[0] >= 'A' && upper[0] <= 'Z') return "Key" + upper;
  if (function_key_number(upper)) return upper;
  if (auto it = NAMED.find(upper); it != NAMED.end()) return it->second;
  return std::nullopt;
}

// Letters, digits, arrows, Space, Enter, Tab and Escape are not in the list, so they need a
// modifier.
bool may_stand_alone(const std::string& upper) {
  return function_key_number(upper).has_value() ||
         std::find(STANDALONE_NAMES.begin(), STANDALONE_NAMES.end(), upper) != STANDALONE_NAMES.end();
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// The text split on every "+" and trimmed; always at least one part.
std::vector<std::string> split_shortcut(std::string_view text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t plus = text.find('+', start);
    // Without a further "+" the count is npos, which takes the rest of the text. Empty parts are
    // kept: "Cmd+" gives "Cmd" and "", and parse_shortcut then refuses "" as an unknown key.
    parts.push_back(text::trim(text.substr(start, plus == std::string_view::npos ? plus : plus - start)));
    if (plus == std::string_view::npos) return parts;
    start = plus + 1;
  }
}

}  // namespace

std::expected<Hotkey, std::string> parse_shortcut(std::string_view text) {
  Hotkey hotkey;
  bool has_key = false;
  for (const auto& part : split_shortcut(text)) {
    auto lower = text::to_lower(part);
    if (const auto* m = modifier_word(lower)) {
      // Repeated modifiers collapse into one bit, so "Cmd+Cmd+K" and "Cmd+K" parse to equal
      // hotkeys although their normalized texts differ.
      hotkey.modifiers |= m->flag;
      continue;
    }
    auto code = key_code(text::to_upper(lower));
    if (!code) return std::unexpected("Unknown key: " + lower);
    // A later key replaces this one, but each key named must be known: "F6+A" yields "KeyA", while
    // an unknown word before the "A" fails the whole text.
    hotkey.code = std::move(*code);
    has_key = true;
  }
  // Reached by modifier-only texts such as "Cmd+Shift", which validate_shortcut lets through.
  if (!has_key) return std::unexpected(std::string("No key specified in shortcut"));
  return hotkey;
}

std::expected<void, ShortcutValidationError> validate_shortcut(std::string_view text) {
  auto parts = split_shortcut(text);
  // Modifiers count as parts, so "Cmd+Shift+Alt+K" is refused with four.
  if (parts.size() > 3) return std::unexpected(ShortcutValidationError{ShortcutValidationError::Kind::TooManyKeys});

  // Without a modifier, every key named must be one that may stand alone: the
  // last key is the one registered ("F6+A" registers "A"), and the first is
  // what the user typed first ("A+F6"), so neither may be a plain key.
  bool has_modifier = std::any_of(parts.begin(), parts.end(), [](const auto& p) { return is_modifier_part(p); });
  if (!has_modifier) {
    for (const auto& part : parts) {
      if (!may_stand_alone(text::to_upper(part)))
        return std::unexpected(ShortcutValidationError{ShortcutValidationError::Kind::ModifierRequired});
    }
  }

  static const std::vector<std::string> RESERVED_CANONICAL = [] {
    std::vector<std::string> out;
    for (auto r : RESERVED) out.push_back(normalize_shortcut(r));
    return out;
  }();
  // Normalizing first catches other spellings and orders: "shift+command+3" becomes "Cmd+Shift+3",
  // which is reserved.
  auto canonical = normalize_shortcut(text);
  if (std::find(RESERVED_CANONICAL.begin(), RESERVED_CANONICAL.end(), canonical) != RESERVED_CANONICAL.end())
    return std::unexpected(ShortcutValidationError{ShortcutValidationError::Kind::Reserved});
  return {};
}

std::string normalize_shortcut(std::string_view text) {
  std::vector<std::string> modifiers;
  std::optional<std::string> key;
  for (const auto& part : split_shortcut(text)) {
    auto lower = text::to_lower(part);
    // Both names give one text, so "Globe" counts as a duplicate of a stored "Fn".
    if (lower == "fn" || lower == "globe")
      key = "Fn";
    else if (const auto* m = modifier_word(lower))
      modifiers.emplace_back(m->canonical);
    else
      key = text::to_upper(part);
  }
  // Plain alphabetical order gives Alt, Cmd, Ctrl, Shift. The key is added after the sort so that
  // it stays last: "shift+k+command" becomes "Cmd+Shift+K".
  std::sort(modifiers.begin(), modifiers.end());
  if (key) modifiers.push_back(std::move(*key));
  std::string out;
  for (size_t i = 0; i < modifiers.size(); ++i) {
    if (i) out += '+';
    out += modifiers[i];
  }
  return out;
}

// Spaces around the "+" are not skipped: "Cmd + Fn" matches only once normalize_shortcut has made
// it "Cmd+Fn".
bool is_fn_shortcut(std::string_view text) {
  auto upper = text::to_upper(text);
  return upper == "FN" || upper == "GLOBE" || contains(upper, "+FN") || contains(upper, "FN+") ||
         contains(upper, "+GLOBE") || contains(upper, "GLOBE+");
}

bool is_section_shortcut(std::string_view text) {
  auto trimmed = text::trim(text);
  if (trimmed == "§") return true;
  auto upper = text::to_upper(trimmed);
  return upper == "SECTION" || upper == "INTLBACKSLASH";
}

}  // namespace quirn
