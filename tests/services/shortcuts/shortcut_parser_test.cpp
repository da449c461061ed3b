/*
 * Checks the functions that read shortcut text, mostly with tables of inputs and expected results.
 * parse_shortcut turns text into modifier bits and a key code, validate_shortcut applies the
 * limits and reserved combinations, normalize_shortcut gives the canonical spelling, and the
 * is_*_shortcut functions pick out the Fn/Globe and § texts. Each has its own table because they
 * judge the same text differently: "Cmd+Foo" passes validation but fails to parse. The tests share
 * no state and can run in any order.
 */
#include "services/shortcuts/shortcut_parser.h"

#include <gtest/gtest.h>

namespace quirn {
namespace {

using Kind = ShortcutValidationError::Kind;

// modifiers is compared only when the parse should succeed, so the 0 in the failing rows asserts
// nothing.
struct ParseCase {
  std::string text;
  uint32_t modifiers;
  std::string code;  // empty: `error` expected
  std::string error;
};

// Case, spaces around parts and the order of modifiers do not matter, and repeated modifiers merge
// into one bit. Function keys run up to F24 without a leading zero, so "F06" fails like "F0" and
// "F25". An empty part is an unknown key with an empty name, which is why "Cmd+" and "Cmd+Shift"
// fail with different texts. Errors quote the part in lower case, beyond ASCII too: "É" is
// reported as "é".
TEST(ShortcutParser, ParsesModifiersAndKeys) {
  const std::vector<ParseCase> cases = {
      {"cmd+shift+a", MOD_SUPER | MOD_SHIFT, "KeyA", ""},
      {"Shift+Cmd+A", MOD_SUPER | MOD_SHIFT, "KeyA", ""},
      {"Cmd+A+B", MOD_SUPER, "KeyB", ""},  // the last key wins
      {"F6+A", 0, "KeyA", ""},
      {"Command+Super+Meta+K", MOD_SUPER, "KeyK", ""},
      {"control+option+shift+1", MOD_CONTROL | MOD_ALT | MOD_SHIFT, "Digit1", ""},
      {" ctrl + alt + k ", MOD_CONTROL | MOD_ALT, "KeyK", ""},
      {"F6", 0, "F6", ""},
      {"f24", 0, "F24", ""},
      {"Up", 0, "ArrowUp", ""},
      {"ArrowDown", 0, "ArrowDown", ""},
      {"left", 0, "ArrowLeft", ""},
      {"ARROWRIGHT", 0, "ArrowRight", ""},
      {"Alt+SPACE", MOD_ALT, "Space", ""},
      {"Return", 0, "Enter", ""},
      {"esc", 0, "Escape", ""},
      {"Tab", 0, "Tab", ""},
      {"PageUp", 0, "PageUp", ""},
      {"pagedown", 0, "PageDown", ""},
      {"Backspace", 0, "Backspace", ""},
      {"Delete", 0, "Delete", ""},
      {"ScrollLock", 0, "ScrollLock", ""},
      {"numlock", 0, "NumLock", ""},
      {"globe", 0, "Fn", ""},
      {"Cmd+§", MOD_SUPER, "IntlBackslash", ""},
      {"section", 0, "IntlBackslash", ""},
      {"IntlBackslash", 0, "IntlBackslash", ""},
      {"Cmd+Shift", 0, "", "No key specified in shortcut"},
      {"", 0, "", "Unknown key: "},
      {"Cmd+", 0, "", "Unknown key: "},
      {"Cmd+Foo", 0, "", "Unknown key: foo"},
      {"F0", 0, "", "Unknown key: f0"},
      {"F25", 0, "", "Unknown key: f25"},
      {"F06", 0, "", "Unknown key: f06"},
      {"Ctrl+;", 0, "", "Unknown key: ;"},
      {"Ctrl+É", 0, "", "Unknown key: é"},
      {"opt+K", 0, "", "Unknown key: opt"},
      {"win+K", 0, "", "Unknown key: win"},
      {"Foo+Cmd+K", 0, "", "Unknown key: foo"},  // stops at the first unknown part
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto hotkey = parse_shortcut(c.text);
    // ASSERT guards the read of error() or the value that follows it. It also leaves the test, so
    // rows after a failed one do not run; the trace names the row.
    if (c.code.empty()) {
      ASSERT_FALSE(hotkey);
      EXPECT_EQ(hotkey.error(), c.error);
    } else {
      ASSERT_TRUE(hotkey) << hotkey.error();
      EXPECT_EQ(*hotkey, (Hotkey{c.modifiers, c.code}));
    }
  }
}

// The limit counts parts as typed, so "Cmd+A+B" passes with three and "Cmd+Shift+Alt+K" fails with
// four. Without a modifier, both keys of a pair must be able to stand alone: "F6+F7" passes,
// "A+F6" does not. Reserved combinations are found whatever the case, spacing, order or alias, as
// "Shift+Cmd+3" and "Meta+Tab" show.
TEST(ShortcutParser, ValidatesPartsModifiersAndReservedCombinations) {
  const std::vector<std::pair<std::string, std::optional<Kind>>> cases = {
      {"Cmd+A+B", std::nullopt},
      {"a+b+c+d", Kind::TooManyKeys},
      {"Cmd+Shift+Alt+K", Kind::TooManyKeys},
      {"F6", std::nullopt},
      {"Home", std::nullopt},
      {"§", std::nullopt},
      {"fn", std::nullopt},
      {"Globe", std::nullopt},
      {"f13", std::nullopt},
      {"section", std::nullopt},
      {"IntlBackslash", std::nullopt},
      {"Pause", std::nullopt},
      {"A", Kind::ModifierRequired},
      {"Space", Kind::ModifierRequired},
      {"Escape", Kind::ModifierRequired},
      {"", Kind::ModifierRequired},
      {"A+F6", Kind::ModifierRequired},
      // The key that is registered decides: "F6+A" would make a bare A global.
      {"F6+A", Kind::ModifierRequired},
      {"Fn+A", Kind::ModifierRequired},
      {"F6+F7", std::nullopt},
      {"cmd+space", Kind::Reserved},
      {"Command+Q", Kind::Reserved},
      {"Meta+Tab", Kind::Reserved},
      {"ctrl+c", Kind::Reserved},
      {"Shift+Cmd+3", Kind::Reserved},
      {"Cmd + Q", Kind::Reserved},
      {"option+tab", Kind::Reserved},
      {"Cmd+Shift+6", std::nullopt},
      {"Cmd+Shift", std::nullopt},
      {"Cmd+", std::nullopt},
      {"Cmd+Foo", std::nullopt},  // unknown names are the parser's to report
      {"Ctrl+Alt+K", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    auto result = validate_shortcut(text);
    if (!expected) {
      EXPECT_TRUE(result) << result.error().display();
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind, *expected);
    }
  }
}

// The service returns these texts as its errors and its tests compare them literally, so a new
// wording has to be changed in both places.
TEST(ShortcutParser, ErrorTextsAreFixed) {
  const std::vector<std::pair<ShortcutValidationError, std::string>> cases = {
      {{Kind::TooManyKeys}, "Use 3 keys or fewer"},
      {{Kind::ModifierRequired}, "Must include Cmd, Ctrl, Alt, or Shift"},
      {{Kind::Reserved}, "This shortcut is reserved by the system"},
      {{Kind::LimitReached}, "Maximum 5 shortcuts allowed"},
      {{Kind::AlreadyExists}, "This shortcut already exists"},
      {ShortcutValidationError::unavailable("F6 is taken"), "This shortcut is not available: F6 is taken"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.display(), text);
}

// Modifiers come out in the order Alt, Cmd, Ctrl, Shift, followed by the last key in upper case.
// Repeated modifiers are kept, so "Cmd+Cmd+K" and "Cmd+K" stay different texts for the same keys;
// equal combinations cannot be found by comparing canonical text alone. Nothing is refused here:
// "" and "Cmd+" come back unchanged.
TEST(ShortcutParser, NormalizesToCanonicalText) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"shift+cmd+k", "Cmd+Shift+K"},
      {"cmd+shift+a", "Cmd+Shift+A"},
      {"Shift+Cmd+A", "Cmd+Shift+A"},
      {"option+space", "Alt+SPACE"},
      {"ctrl+alt+delete", "Alt+Ctrl+DELETE"},
      {"shift+ctrl+super+alt", "Alt+Cmd+Ctrl+Shift"},
      {"globe", "Fn"},
      {"fn", "Fn"},
      {"Cmd+Globe", "Cmd+Fn"},
      {"f6", "F6"},
      {"§", "§"},
      {" § ", "§"},
      {"section", "SECTION"},
      {"Cmd+Command+K", "Cmd+Cmd+K"},
      {"Cmd+Shift", "Cmd+Shift"},
      {"", ""},
      {"Cmd+", "Cmd+"},
      {"Cmd+A+B", "Cmd+B"},
      {"F6+A", "A"},
      {" ctrl + k ", "Ctrl+K"},
      {"Ctrl+ß", "Ctrl+SS"},  // full case mapping
  };
  for (const auto& [text, canonical] : cases) EXPECT_EQ(normalize_shortcut(text), canonical) << text;
}

// Fn counts anywhere among the parts, but § must be the whole text: "Cmd+Fn" is special and
// "Cmd+§" is an ordinary hotkey. Spaces are ignored around § but not around fn, so the result for
// Fn can depend on whether the text was normalized first.
TEST(ShortcutParser, ClassifiesSpecialKeys) {
  struct Case {
    std::string text;
    bool fn;
    bool section;
  };
  const std::vector<Case> cases = {
      {"Fn", true, false},
      {"fn", true, false},
      {"globe", true, false},
      {"GLOBE", true, false},
      {"Cmd+Fn", true, false},
      {"Fn+Shift", true, false},
      {"Cmd+Globe", true, false},
      {" fn ", false, false},
      {"Function", false, false},
      {"§", false, true},
      {" § ", false, true},
      {"section", false, true},
      {"IntlBackslash", false, true},
      {"Ctrl+§", false, false},
      {"Cmd+§", false, false},
      {"F6", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_fn_shortcut(c.text), c.fn);
    EXPECT_EQ(is_section_shortcut(c.text), c.section);
    EXPECT_EQ(is_special_shortcut(c.text), c.fn || c.section);
  }
}

}  // namespace
}  // namespace quirn
