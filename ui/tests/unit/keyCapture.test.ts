import { describe, expect, it } from "vitest";
import { shortcutFromKey, shortcutParts, type KeyPress } from "../../src/lib/keyCapture";
import { formatShortcut } from "../../src/lib/formatShortcut";

const press = (code: string, key: string, mods: Partial<KeyPress> = {}): KeyPress =>
  ({ code, key, metaKey: false, ctrlKey: false, altKey: false, shiftKey: false, ...mods });

describe("shortcutFromKey", () => {
  it.each([
    ["Cmd+Shift+K", press("KeyK", "K", { metaKey: true, shiftKey: true })],
    // Option changes the character; the physical key still names it.
    ["Cmd+Alt+P", press("KeyP", "π", { metaKey: true, altKey: true })],
    ["Shift+Home", press("Home", "Home", { shiftKey: true })],
    ["§", press("IntlBackslash", "<")],
    ["Cmd+ ", press("Space", " ", { metaKey: true })],
    ["Cmd+Ctrl+Alt+Shift+7", press("Digit7", "&", { metaKey: true, ctrlKey: true, altKey: true, shiftKey: true })],
    ["F6", press("F6", "F6")],
    ["F24", press("F24", "F24")],
    ["ESCAPE", press("Escape", "Escape")],
    ["Ctrl+ARROWUP", press("ArrowUp", "ArrowUp", { ctrlKey: true })],
    ["PageDown", press("Numpad3", "PageDown")],
    ["Insert", press("Insert", "Insert")],
    ["Pause", press("Pause", "Pause")],
    ["ScrollLock", press("ScrollLock", "ScrollLock")],
    ["NumLock", press("NumLock", "NumLock")],
    ["Fn", press("Fn", "Fn")],
    ["Alt+-", press("Minus", "-", { altKey: true })],
    ["FNLOCK", press("FnLock", "FnLock")],
  ] as [string, KeyPress][])("captures %s", (text, e) => {
    expect(shortcutFromKey(e)).toBe(text);
  });

  it.each(["Meta", "Control", "Alt", "Shift"])("captures nothing for %s alone", (key) => {
    expect(shortcutFromKey(press(`${key}Left`, key, { metaKey: key === "Meta", shiftKey: key === "Shift" }))).toBeNull();
  });

  it("shows the Part's examples in their symbol form", () => {
    expect(formatShortcut(shortcutFromKey(press("KeyK", "K", { metaKey: true, shiftKey: true }))!)).toBe("⌘⇧K");
    expect(formatShortcut(shortcutFromKey(press("Home", "Home", { shiftKey: true }))!)).toBe("⇧⌂");
    expect(formatShortcut(shortcutFromKey(press("IntlBackslash", "\\"))!)).toBe("§");
  });
});

describe("shortcutParts", () => {
  it.each([
    ["Alt+Cmd+K", ["Alt", "Cmd", "K"]],
    ["F6", ["F6"]],
    ["Cmd+ ", ["Cmd", " "]],
    ["Ctrl++", ["Ctrl", "+"]],
    ["", []],
  ])("splits %j", (text, parts) => {
    expect(shortcutParts(text)).toEqual(parts);
  });
});
