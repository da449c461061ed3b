// The key a keyboard event names. WebKitGTK leaves `key` "Unidentified" for some
// keys it cannot map, Shift+Tab among them (key "Unidentified", code "Tab"); for
// those the physical key, `code`, names it. Every key handler of the page reads
// keys through this, so Shift+Tab, Escape and Return mean the same in WebKitGTK
// and in other browsers.

/** Codes whose `key` value is the code itself. */
const SAME_AS_CODE = new Set([
  "Tab", "Enter", "Escape", "Backspace", "Delete", "Insert", "Home", "End", "PageUp", "PageDown",
  "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Pause", "ScrollLock", "NumLock",
]);
const OTHER_CODES: Record<string, string> = { Space: " ", NumpadEnter: "Enter" };

/** `e.key`, or where it says nothing ("Unidentified" or empty) the key its `code` names. */
export function eventKey(e: { key: string; code: string }): string {
  if (e.key !== "Unidentified" && e.key !== "") return e.key;
  if (SAME_AS_CODE.has(e.code) || /^F\d+$/.test(e.code)) return e.code;
  if (e.code in OTHER_CODES) return OTHER_CODES[e.code];
  if (e.code.startsWith("Key")) return e.code.slice(3).toLowerCase();
  if (e.code.startsWith("Digit")) return e.code.slice(5);
  return e.key;
}
