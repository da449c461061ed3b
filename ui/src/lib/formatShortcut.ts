// Shortcut text as the sidebar and the views show it, with this desktop's key
// names: the Super key (stored as "Cmd") is "Super", the modifiers come first
// in the order Super, Ctrl, Alt, Shift, and named keys are spelled as Linux
// desktops spell them ("Page Up", not "PAGEUP" or a Mac glyph).
import { shortcutParts } from "./keyCapture";

const MODIFIERS: [string, string][] = [["cmd", "Super"], ["ctrl", "Ctrl"], ["alt", "Alt"], ["shift", "Shift"]];
const MODIFIER_WORDS = new Map<string, string>([
  ...MODIFIERS, ["command", "Super"], ["super", "Super"], ["meta", "Super"], ["control", "Ctrl"], ["option", "Alt"],
]);

const KEY_NAMES = new Map<string, string>([
  ["FN", "Fn"], ["GLOBE", "Fn"], ["SECTION", "§"], ["INTLBACKSLASH", "§"],
  ["HOME", "Home"], ["END", "End"], ["PAGEUP", "Page Up"], ["PAGEDOWN", "Page Down"],
  ["INSERT", "Insert"], ["DELETE", "Delete"], ["PAUSE", "Pause"], ["NUMLOCK", "Num Lock"],
  ["SCROLLLOCK", "Scroll Lock"], ["SPACE", "Space"], [" ", "Space"], ["ENTER", "Enter"], ["RETURN", "Enter"],
  ["ESC", "Esc"], ["ESCAPE", "Esc"], ["TAB", "Tab"], ["BACKSPACE", "Backspace"], ["CAPSLOCK", "Caps Lock"],
  ["UP", "Up"], ["ARROWUP", "Up"], ["DOWN", "Down"], ["ARROWDOWN", "Down"],
  ["LEFT", "Left"], ["ARROWLEFT", "Left"], ["RIGHT", "Right"], ["ARROWRIGHT", "Right"],
]);

const ORDER = MODIFIERS.map(([, name]) => name);

/** The key names of a shortcut text, one per key cap: modifiers first, in the desktop's order. */
export function shortcutKeys(shortcut: string): string[] {
  const modifiers: string[] = [];
  const keys: string[] = [];
  for (const part of shortcutParts(shortcut)) {
    const modifier = MODIFIER_WORDS.get(part.trim().toLowerCase());
    if (modifier !== undefined) modifiers.push(modifier);
    else keys.push(KEY_NAMES.get(part.toUpperCase()) ?? KEY_NAMES.get(part.trim().toUpperCase()) ?? part);
  }
  modifiers.sort((a, b) => ORDER.indexOf(a) - ORDER.indexOf(b));
  return [...modifiers, ...keys];
}

/** "Ctrl+Alt+D", "Super+Shift+K", "F6". */
export function formatShortcut(shortcut: string): string {
  return shortcutKeys(shortcut).join("+");
}
