// The shortcut text of a key press in the capture dialog: the held modifiers in
// the order Cmd, Ctrl, Alt, Shift, then the key's name, joined by "+". Letters
// and digits come from the physical key (`code`), so Alt+P stays "Alt+P" on any
// layout; the ISO key beside the left Shift is "§". On Linux the Super key is
// "Cmd".
import { eventKey } from "./eventKey";

export interface KeyPress {
  code: string;
  key: string;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

/** The Super key's key values: WebKitGTK reports "Super", browsers "Meta" (older ones "OS"). */
const SUPER_KEYS = new Set(["Meta", "Super", "OS"]);
const SUPER_CODES = new Set(["MetaLeft", "MetaRight", "OSLeft", "OSRight"]);
const MODIFIER_KEYS = new Set([...SUPER_KEYS, "Control", "Alt", "Shift"]);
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
  const key = eventKey(e);
  if (MODIFIER_KEYS.has(key)) return null;
  const parts: string[] = [];
  if (e.metaKey) parts.push("Cmd");
  if (e.ctrlKey) parts.push("Ctrl");
  if (e.altKey) parts.push("Alt");
  if (e.shiftKey) parts.push("Shift");
  parts.push(keyName(e.code, key));
  return parts.join("+");
}

export function isSuperKey(e: Pick<KeyPress, "code" | "key">): boolean {
  return SUPER_KEYS.has(e.key) || SUPER_CODES.has(e.code);
}

/** A key event as the page gets it: `getModifierState` where the browser offers it. */
export type KeyEventLike = KeyPress & { getModifierState?: (key: string) => boolean };

/**
 * Turns the key events of one capture into shortcut texts. WebKitGTK sends the Super key as
 * key "Super" and leaves `metaKey` false on the keys pressed with it, so Super counts as held
 * from its own press to its own release; that keeps Super+Shift+K from being stored as "Shift+K".
 */
export function createKeyCapture() {
  let superHeld = false;
  const superState = (e: KeyEventLike) =>
    superHeld || ["Meta", "OS", "Super"].some((k) => e.getModifierState?.(k) === true);
  return {
    /** The captured text of a key press; null for a modifier pressed alone. */
    down(e: KeyEventLike): string | null {
      if (isSuperKey(e)) superHeld = true;
      return shortcutFromKey({
        code: e.code, key: e.key, ctrlKey: e.ctrlKey, altKey: e.altKey, shiftKey: e.shiftKey,
        metaKey: e.metaKey || superState(e),
      });
    },
    up(e: KeyEventLike): void {
      if (isSuperKey(e)) superHeld = false;
    },
    /** The window lost the keyboard: a release may never come. */
    reset(): void {
      superHeld = false;
    },
  };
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
