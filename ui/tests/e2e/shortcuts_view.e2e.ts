// The Shortcuts view against the mock bridge: key capture, saving, modes,
// removing and the limit of five.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { fail, MockBridge, NEVER } from "../support/mock_bridge";
import { saveScreenshot, sharedBrowser } from "../support/browser";
import { openFrame } from "../support/frame";
import { shortcut } from "../support/fixtures";

const browser = sharedBrowser({ beforeAll, afterAll });
const open = openFrame(browser);

async function openShortcuts(bridge: MockBridge, options = {}) {
  const page = await open(bridge, options);
  await bridge.waitForCall("init_global_shortcuts");
  await page.getByTestId("nav-shortcuts").click();
  return page;
}

const cards = (page: Page) => page.getByTestId("shortcut-card");
const capsOf = async (page: Page, i: number) => cards(page).nth(i).getByTestId("key-cap").allInnerTexts();

/** The ISO key beside the left Shift, which Playwright's keyboard does not know: sent as browser input. */
async function isoKey(page: Page, type: "keyDown" | "keyUp"): Promise<void> {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Input.dispatchKeyEvent", { type, code: "IntlBackslash", key: "<", windowsVirtualKeyCode: 226 });
  await cdp.detach();
}

/** Presses the keys in order and releases them in reverse order, looking at the box before any release. */
async function press(page: Page, keys: string[]): Promise<string> {
  for (const key of keys) await (key === "IntlBackslash" ? isoKey(page, "keyDown") : page.keyboard.down(key));
  const shown = (await page.getByTestId("capture-box").textContent()) ?? "";
  for (const key of [...keys].reverse()) await (key === "IntlBackslash" ? isoKey(page, "keyUp") : page.keyboard.up(key));
  return shown;
}

describe("key capture", () => {
  it("captures each combination into its text, shows it with Linux key names, and sends it once on the first release", async () => {
    const bridge = new MockBridge({ add_shortcut: (a: Record<string, unknown>) => fail(`refused ${String(a.shortcutStr)}`) });
    const page = await openShortcuts(bridge);
    await page.getByTestId("add-shortcut").click();
    const dialog = page.getByTestId("capture-dialog");
    expect(await dialog.getByRole("heading").innerText()).toBe("Press keys...");
    const cases: [string[], string, string][] = [
      [["Meta", "Shift", "KeyK"], "Super+Shift+K", "Cmd+Shift+K"],
      [["Meta", "Alt", "KeyP"], "Super+Alt+P", "Cmd+Alt+P"],
      [["Shift", "Home"], "Shift+Home", "Shift+Home"],
      [["IntlBackslash"], "§", "§"],
      [["Meta", "Space"], "Super+Space", "Cmd+ "],
      [["Escape"], "Esc", "ESCAPE"],
      [["Meta", "KeyZ"], "Super+Z", "Cmd+Z"],
      [["F7"], "F7", "F7"],
      [["Control", "Digit5"], "Ctrl+5", "Ctrl+5"],
      [["Alt", "Control", "KeyD"], "Ctrl+Alt+D", "Ctrl+Alt+D"],
    ];
    for (const [i, [keys, shown, text]] of cases.entries()) {
      expect(await press(page, keys), text).toBe(shown);
      await bridge.waitForCall("add_shortcut", i + 1);
      expect(bridge.callsOf("add_shortcut")[i]).toEqual({ shortcutStr: text });
      await expect.poll(() => dialog.getByTestId("capture-error").textContent()).toBe(`refused ${text}`);
      expect(await page.getByTestId("capture-box").textContent()).toBe("\u00a0"); // cleared with the answer
    }
    expect(bridge.callsOf("add_shortcut")).toHaveLength(cases.length); // no second send on the modifiers' release
    expect(open.current().console).toContain('log: Key capture: {"code":"KeyK","key":"K","keyCode":75}');
    expect(open.current().console).toContain("error: Failed to save shortcut: refused Cmd+Shift+K");

    // A modifier alone captures nothing and sends nothing; a key press clears the error.
    await page.keyboard.down("Shift");
    expect(await dialog.getByTestId("capture-error").count()).toBe(0);
    await page.keyboard.up("Shift");
    await bridge.settled();
    expect(bridge.callsOf("add_shortcut")).toHaveLength(cases.length);
    // Nothing closes the dialog but Cancel: Escape was captured above, a click beside it does nothing.
    await page.mouse.click(10, 10);
    expect(await dialog.count()).toBe(1);
  });

  it("removes its listeners when the dialog closes", async () => {
    const bridge = new MockBridge({ add_shortcut: NEVER });
    const page = await openShortcuts(bridge);
    await page.getByTestId("add-shortcut").click();
    await page.getByRole("button", { name: "Cancel" }).click();
    expect(await page.getByTestId("capture-dialog").count()).toBe(0);
    const prevented = await page.evaluate(() => {
      const event = new KeyboardEvent("keydown", { key: "k", code: "KeyK", ctrlKey: true, bubbles: true, cancelable: true });
      window.dispatchEvent(event);
      return event.defaultPrevented;
    });
    expect(prevented).toBe(false);
    await page.keyboard.press("Control+KeyK");
    await bridge.settled();
    expect(bridge.callsOf("add_shortcut")).toHaveLength(0);
  });

  it("shows a rejection holding markup as text", async () => {
    const bridge = new MockBridge({ add_shortcut: fail("<b>This shortcut is not available</b>: grabbed by <i>xbindkeys</i>") });
    const page = await openShortcuts(bridge);
    await page.getByTestId("add-shortcut").click();
    await press(page, ["Control", "Alt", "KeyJ"]);
    const error = page.getByTestId("capture-error");
    await expect.poll(() => error.innerText()).toBe("<b>This shortcut is not available</b>: grabbed by <i>xbindkeys</i>");
    expect(await error.locator("b, i").count()).toBe(0);
  });
});

describe("shortcut list", () => {
  it("adds the returned record, keeps its canonical text, and offers Add only while fewer than five exist", async () => {
    const bridge = new MockBridge({
      get_shortcuts: [shortcut(1, "F6"), shortcut(2, "Shift+HOME"), shortcut(3, "Ctrl+ARROWUP"), shortcut(4, "Fn", "prompt_refine")],
      add_shortcut: shortcut(9, "Alt+Cmd+K"),
      remove_shortcut: true,
    });
    const page = await openShortcuts(bridge, { clock: true });
    expect(await cards(page).count()).toBe(4);
    expect(await capsOf(page, 1)).toEqual(["Shift", "Home"]);
    expect(await capsOf(page, 2)).toEqual(["Ctrl", "Up"]);
    expect(await capsOf(page, 3)).toEqual(["Fn"]);
    expect(await page.getByTestId("view-shortcuts").innerText())
      .toContain("Tap key to change. Supports F-keys, Fn/Globe, § Section, and combos.");

    await page.getByTestId("add-shortcut").click();
    await press(page, ["Meta", "Alt", "KeyK"]);
    await expect.poll(() => cards(page).count()).toBe(5);
    expect(bridge.callsOf("add_shortcut")).toEqual([{ shortcutStr: "Cmd+Alt+K" }]);
    expect(await capsOf(page, 4)).toEqual(["Super", "Alt", "K"]);
    expect(await page.getByTestId("capture-dialog").count()).toBe(0);
    expect(await page.getByTestId("add-shortcut").count()).toBe(0);
    await page.evaluate(() => document.fonts.ready);
    await saveScreenshot(page, "shortcuts-five");

    // Removing one brings Add back.
    await cards(page).nth(2).hover();
    await cards(page).nth(2).getByTestId("remove-shortcut").click();
    await expect.poll(() => cards(page).count()).toBe(4);
    expect(bridge.callsOf("remove_shortcut")).toEqual([{ id: 3 }]);
    await page.getByTestId("add-shortcut").waitFor();
  });

  it("offers no remove button for the only shortcut, and keeps a card whose removal failed", async () => {
    const bridge = new MockBridge({ get_shortcuts: [shortcut(1, "F6"), shortcut(2, "F8")], remove_shortcut: fail("database is locked") });
    const page = await openShortcuts(bridge);
    await cards(page).nth(1).hover();
    await cards(page).nth(1).getByTestId("remove-shortcut").click();
    await expect.poll(() => open.current().console).toContain("error: Failed to remove shortcut: database is locked");
    expect(await cards(page).count()).toBe(2);

    const single = new MockBridge();
    const page2 = await openShortcuts(single);
    expect(await cards(page2).count()).toBe(1);
    expect(await page2.getByTestId("remove-shortcut").count()).toBe(0);
  });

  it("changes a shortcut's key keeping its mode, and switches modes", async () => {
    const bridge = new MockBridge({
      get_shortcuts: [shortcut(1, "F6"), shortcut(2, "Ctrl+P", "prompt_refine")],
      update_shortcut: (a: Record<string, unknown>) => shortcut(a.id as number, String(a.shortcutStr), String(a.mode)),
    });
    const page = await openShortcuts(bridge);
    await cards(page).nth(1).getByTitle("Tap to change key").click();
    expect(await page.getByTestId("capture-dialog").getByRole("heading").innerText()).toBe("Press new shortcut...");
    await press(page, ["F7"]);
    await expect.poll(() => capsOf(page, 1)).toEqual(["F7"]);
    expect(bridge.callsOf("update_shortcut")).toEqual([{ id: 2, shortcutStr: "F7", mode: "prompt_refine" }]);

    // The current segment does nothing; the other one switches.
    const segments = cards(page).nth(0).getByRole("group", { name: "Mode" });
    await segments.getByRole("button", { name: "Transcribe" }).click();
    await segments.getByRole("button", { name: "Prompt" }).click();
    await expect.poll(() => segments.getByRole("button", { name: "Prompt" }).getAttribute("aria-pressed")).toBe("true");
    expect(bridge.callsOf("update_shortcut").slice(1)).toEqual([{ id: 1, shortcutStr: "F6", mode: "prompt_refine" }]);

    bridge.answer("update_shortcut", fail("database is locked"));
    await segments.getByRole("button", { name: "Transcribe" }).click();
    await expect.poll(() => open.current().console).toContain("error: Failed to update shortcut mode: database is locked");
    expect(await segments.getByRole("button", { name: "Prompt" }).getAttribute("aria-pressed")).toBe("true");
  });
});

describe("special keys", () => {
  it("asks for accessibility access before storing Fn, and stores nothing without it", async () => {
    let granted = false;
    const bridge = new MockBridge({
      "plugin:macos-permissions|check_accessibility_permission": () => granted,
      add_shortcut: (a: Record<string, unknown>) => shortcut(7, String(a.shortcutStr)),
    });
    const page = await open(bridge);
    await page.getByTestId("onboarding").waitFor(); // accessibility missing: onboarding is shown at start-up
    granted = true;
    await page.getByRole("button", { name: "Get started" }).click(); // once the next check has seen the grant
    await page.getByTestId("nav-shortcuts").click();
    granted = false;
    await page.getByTestId("add-shortcut").click();
    await page.getByRole("button", { name: "Fn / Globe" }).click();
    await expect.poll(() => page.getByTestId("capture-error").innerText())
      .toBe("Grant Accessibility permission in System Settings, then try again.");
    expect(bridge.callsOf("plugin:macos-permissions|request_accessibility_permission")).toHaveLength(1);
    expect(bridge.callsOf("add_shortcut")).toHaveLength(0);

    granted = true;
    await page.getByRole("button", { name: "Section Key" }).click();
    await expect.poll(() => cards(page).count()).toBe(2);
    expect(bridge.callsOf("add_shortcut")).toEqual([{ shortcutStr: "§" }]);
    expect(await page.getByTestId("capture-dialog").count()).toBe(0);
  });

  it("shows the refusal of a special key and logs it", async () => {
    const bridge = new MockBridge({ add_shortcut: fail("Maximum 5 shortcuts allowed") });
    const page = await openShortcuts(bridge);
    await page.getByTestId("add-shortcut").click();
    await page.getByRole("button", { name: "Fn / Globe" }).click();
    await expect.poll(() => page.getByTestId("capture-error").innerText()).toBe("Maximum 5 shortcuts allowed");
    expect(open.current().console).toContain("error: Failed to add Fn shortcut: Maximum 5 shortcuts allowed");
  });
});

describe("shortcuts that do not work here", () => {
  const TAKEN = "F6 is already taken by another application";
  const badge = (page: Page) => page.getByTestId("nav-shortcuts").getByTestId("badge");

  it("shows the failed registration where the shortcut is shown, and clears it once the change works", async () => {
    let problems = [{ id: 1, shortcut_str: "F6", reason: TAKEN }];
    const bridge = new MockBridge({
      get_shortcut_problems: () => problems,
      update_shortcut: (a: Record<string, unknown>) => {
        problems = []; // the backend registered the new key, and nothing else failed
        return shortcut(a.id as number, String(a.shortcutStr), String(a.mode));
      },
    });
    const page = await open(bridge);
    await bridge.waitForCall("get_shortcut_problems");
    // Home and the header do not say "Hold F6 to record" and "Ready" as if it worked.
    await expect.poll(() => page.getByTestId("shortcut-problem-hint").innerText())
      .toBe(`F6 does not work: ${TAKEN}. Choose another key in Shortcuts.`);
    expect(await page.getByTestId("empty-hint").count()).toBe(0);
    expect(await page.getByTestId("status-pill").innerText()).toBe("Shortcut failed");
    expect(await page.getByTestId("status-pill").getAttribute("title")).toBe(`F6 does not work: ${TAKEN}`);
    expect(await badge(page).getAttribute("title")).toBe(`F6 does not work: ${TAKEN}`);
    await page.evaluate(() => document.fonts.ready);
    await saveScreenshot(page, "shortcut-taken-home");

    await page.getByTestId("nav-shortcuts").click();
    const note = cards(page).nth(0).getByTestId("shortcut-problem");
    expect(await note.innerText()).toBe(`Not working: ${TAKEN}. Tap the key to choose another.`);
    await saveScreenshot(page, "shortcut-taken-view");

    await cards(page).nth(0).getByTitle("Tap to change key").click();
    await press(page, ["F8"]);
    await expect.poll(() => capsOf(page, 0)).toEqual(["F8"]);
    await expect.poll(() => note.count()).toBe(0);
    expect(bridge.callsOf("get_shortcut_problems")).toHaveLength(2); // after the start, after the change
    expect(await badge(page).getAttribute("data-problem")).toBeNull();
    expect(await page.getByTestId("status-pill").innerText()).toBe("Ready");
    await page.getByTestId("nav-home").click();
    expect(await page.getByTestId("empty-hint").innerText()).toBe("Hold F8 to record");
  });

  it("marks a stored Fn/Globe shortcut, and names the one that works", async () => {
    const reason = "the Fn/Globe key never reaches programs on Linux";
    const bridge = new MockBridge({
      get_shortcuts: [shortcut(1, "Fn", "prompt_refine"), shortcut(2, "Alt+Ctrl+D")],
      get_shortcut_problems: [{ id: 1, shortcut_str: "Fn", reason }],
    });
    const page = await open(bridge);
    await bridge.waitForCall("get_shortcut_problems");
    await expect.poll(() => page.getByTestId("empty-hint").innerText()).toBe("Hold Ctrl+Alt+D to record");
    expect(await page.getByTestId("status-pill").innerText()).toBe("Ready");
    expect(await badge(page).getAttribute("title")).toBe(`Fn does not work: ${reason}`);
    await page.getByTestId("nav-shortcuts").click();
    expect(await cards(page).nth(0).getByTestId("shortcut-problem").innerText())
      .toBe(`Not working: ${reason}. Tap the key to choose another.`);
    expect(await cards(page).nth(1).getByTestId("shortcut-problem").count()).toBe(0);
    await page.evaluate(() => document.fonts.ready);
    await saveScreenshot(page, "shortcut-fn-marked");
  });
});

describe("screenshots", () => {
  it.each(["dark", "tokyo"] as const)("a shortcut taken by another program, %s", async (theme) => {
    const bridge = new MockBridge({
      get_shortcuts: [shortcut(1, "F6"), shortcut(2, "Fn", "prompt_refine")],
      get_shortcut_problems: [
        { id: 1, shortcut_str: "F6", reason: "F6 is already taken by another application" },
        { id: 2, shortcut_str: "Fn", reason: "the Fn/Globe key never reaches programs on Linux" },
      ],
    });
    const page = await open(bridge, { settings: { theme } });
    await page.getByTestId("shortcut-problem-hint").waitFor();
    await page.evaluate(() => document.fonts.ready);
    await saveScreenshot(page, `shortcut-taken-home-${theme}`);
    await page.getByTestId("nav-shortcuts").click();
    await saveScreenshot(page, `shortcut-taken-view-${theme}`);
  });

  it.each(["light", "dark"] as const)("capture dialog, %s", async (theme) => {
    const bridge = new MockBridge({
      get_shortcuts: [shortcut(1, "F6"), shortcut(2, "Alt+Cmd+K", "prompt_refine")],
      add_shortcut: fail("This shortcut is reserved by the system"),
    });
    const page = await openShortcuts(bridge, { settings: { theme } });
    await page.evaluate(() => document.fonts.ready);
    await saveScreenshot(page, `shortcuts-${theme}`);
    await page.getByTestId("add-shortcut").click();
    await press(page, ["Meta", "KeyZ"]);
    await page.getByTestId("capture-error").waitFor();
    await saveScreenshot(page, `shortcuts-capture-error-${theme}`);
    await page.keyboard.down("Meta");
    await page.keyboard.down("Shift");
    await page.keyboard.down("KeyK");
    await saveScreenshot(page, `shortcuts-capture-${theme}`);
  });
});
