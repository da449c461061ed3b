import { expect, it } from "vitest";
import { formatShortcut } from "../../src/lib/formatShortcut";

it.each([
  ["Cmd+Shift+K", "⌘⇧K"],
  ["Alt+Cmd+F5", "⌥⌘F5"],
  ["Fn", "🌐"],
  ["Ctrl+Home", "⌃⌂"],
  ["Shift+PageDown", "⇧⇟"],
  ["§", "§"],
  ["", ""],
])("%s is shown as %s", (text, shown) => {
  expect(formatShortcut(text)).toBe(shown);
});
