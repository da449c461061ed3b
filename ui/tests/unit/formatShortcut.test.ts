import { expect, it } from "vitest";
import { formatShortcut, shortcutKeys } from "../../src/lib/formatShortcut";

// Linux key names, modifiers first in the order Super, Ctrl, Alt, Shift; the
// stored (canonical) texts and the texts the capture builds alike.
it.each([
  ["Alt+Ctrl+D", "Ctrl+Alt+D"],
  ["Ctrl+Alt+D", "Ctrl+Alt+D"],
  ["Cmd+Shift+K", "Super+Shift+K"],
  ["Alt+Cmd+F5", "Super+Alt+F5"],
  ["Shift+HOME", "Shift+Home"],
  ["Shift+Home", "Shift+Home"],
  ["Ctrl+PAGEDOWN", "Ctrl+Page Down"],
  ["Ctrl+ARROWUP", "Ctrl+Up"],
  ["Cmd+ ", "Super+Space"],
  ["ESCAPE", "Esc"],
  ["Fn", "Fn"],
  ["§", "§"],
  ["Ctrl++", "Ctrl++"],
  ["F6", "F6"],
  ["", ""],
])("%s is shown as %s", (text, shown) => {
  expect(formatShortcut(text)).toBe(shown);
});

it("gives one key name per key cap, with no Mac glyph", () => {
  expect(shortcutKeys("Alt+Cmd+K")).toEqual(["Super", "Alt", "K"]);
  expect(shortcutKeys("Ctrl++")).toEqual(["Ctrl", "+"]);
  expect(formatShortcut("Alt+Cmd+Ctrl+Shift+Home")).not.toMatch(/[⌘⌃⌥⇧⌂🌐]/u);
});
