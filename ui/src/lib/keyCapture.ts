// The shortcut text of a key press in the capture dialog: the held modifiers in
// the order Cmd, Ctrl, Alt, Shift, then the key's name, joined by "+". Letters
// and digits come from the physical key (`code`), so Alt+P stays "Alt+P" on any
// layout; the ISO key beside the left Shift is "§".

export interface KeyPress {
  code: string;
  key: string;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

const MODIFIER_KEYS = new Set(["Meta", "Control", "Alt", "Shift"]);
const NAMED_KEYS = ["Home", "End", "PageUp", "PageDown", "Insert", "Pause"];
const CODE_ONLY_KEYS = ["ScrollLock", "NumLock"];

function keyName(code: string, key: string): string {
  if (code.startsWith("Key")) return code.slice(3);
  if (code.startsWith("Digit")) return code.slice(5);
  if (/^F\d+$/.test(code)) return code;
  for (const name of NAMED_KEYS) if (code === name || key === name) return name;
  for (const name of CODE_ONLY_KEYS) if (code === name) return name;
  if (code === "Fn" || key === "Fn") return "Fn";
  if (code === "IntlBackslash") return "§";
  return key.toUpperCase();
}

/** The captured text of a key press; null for a modifier pressed alone. */
export function shortcutFromKey(e: KeyPress): string | null {
  if (MODIFIER_KEYS.has(e.key)) return null;
  const parts: string[] = [];
  if (e.metaKey) parts.push("Cmd");
  if (e.ctrlKey) parts.push("Ctrl");
  if (e.altKey) parts.push("Alt");
  if (e.shiftKey) parts.push("Shift");
  parts.push(keyName(e.code, e.key));
  return parts.join("+");
}

/**
 * The key caps of a shortcut text: its parts between the "+" separators, where a "+" key
 * itself ("Ctrl++") stays one cap.
 */
export function shortcutParts(shortcut: string): string[] {
  if (shortcut === "") return [];
  const parts = shortcut.split("+");
  if (shortcut.endsWith("++")) return [...parts.slice(0, -2).filter((p) => p !== ""), "+"];
  return parts;
}
