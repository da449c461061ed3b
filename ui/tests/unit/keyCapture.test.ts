import { describe, expect, it } from "vitest";
import { createKeyCapture, shortcutFromKey, shortcutParts, type KeyPress } from "../../src/lib/keyCapture";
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
    // WebKitGTK's Shift+Tab: key "Unidentified", code "Tab".
    ["Shift+TAB", press("Tab", "Unidentified", { shiftKey: true })],
  ] as [string, KeyPress][])("captures %s", (text, e) => {
    expect(shortcutFromKey(e)).toBe(text);
  });

  it.each(["Meta", "Super", "OS", "Control", "Alt", "Shift"])("captures nothing for %s alone", (key) => {
    expect(shortcutFromKey(press(`${key}Left`, key, { metaKey: key === "Meta", shiftKey: key === "Shift" }))).toBeNull();
  });

  it("shows captured keys with this desktop's key names", () => {
    expect(formatShortcut(shortcutFromKey(press("KeyK", "K", { metaKey: true, shiftKey: true }))!)).toBe("Super+Shift+K");
    expect(formatShortcut(shortcutFromKey(press("Home", "Home", { shiftKey: true }))!)).toBe("Shift+Home");
    expect(formatShortcut(shortcutFromKey(press("IntlBackslash", "\\"))!)).toBe("§");
  });
});

// Key events in the order a person makes them: "+" a press, "-" a release, "reset" the window losing the keyboard.
type Step = [string, KeyPress];
const SUPER: KeyPress = press("MetaLeft", "Super"); // as WebKitGTK sends it: metaKey stays false
const SHIFT: KeyPress = press("ShiftLeft", "Shift", { shiftKey: true });
const CTRL: KeyPress = press("ControlLeft", "Control", { ctrlKey: true });

function capture(steps: Step[]): (string | null)[] {
  const keys = createKeyCapture();
  const texts: (string | null)[] = [];
  for (const [what, e] of steps) {
    if (what === "+") texts.push(keys.down(e));
    else if (what === "-") keys.up(e);
    else keys.reset();
  }
  return texts.filter((t) => t !== null);
}

describe("createKeyCapture: Super is Cmd", () => {
  it.each([
    ["Super, Shift, K", [["+", SUPER], ["+", SHIFT], ["+", press("KeyK", "K", { shiftKey: true })]], ["Cmd+Shift+K"]],
    ["Super, K", [["+", SUPER], ["+", press("KeyK", "k")]], ["Cmd+K"]],
    ["Super, Ctrl, F5", [["+", SUPER], ["+", CTRL], ["+", press("F5", "F5", { ctrlKey: true })]], ["Cmd+Ctrl+F5"]],
    // Chromium's form: the Super key is "Meta" and metaKey is set.
    ["Meta, K", [["+", press("MetaLeft", "Meta", { metaKey: true })], ["+", press("KeyK", "k", { metaKey: true })]], ["Cmd+K"]],
    ["Super released before K", [["+", SUPER], ["-", SUPER], ["+", press("KeyK", "k", { ctrlKey: true })]], ["Ctrl+K"]],
    ["right Super", [["+", press("MetaRight", "Super")], ["+", press("Digit1", "1")]], ["Cmd+1"]],
    ["the window lost the keyboard", [["+", SUPER], ["reset", SUPER], ["+", press("F7", "F7")]], ["F7"]],
  ] as [string, Step[], string[]][])("%s", (_, steps, texts) => {
    expect(capture(steps)).toEqual(texts);
  });

  it("counts Super that a key event reports as a modifier state", () => {
    const keys = createKeyCapture();
    const e = { ...press("KeyK", "k"), getModifierState: (k: string) => k === "Super" };
    expect(keys.down(e)).toBe("Cmd+K");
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
