// The main window driven by the keyboard alone: the splash and every dialog
// take the focus, keep Tab inside and give it back; Escape closes what a click
// may close; every action of a view is reached with Tab and shows its focus.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { MockBridge, fail } from "../support/mock_bridge";
import { saveScreenshot, sharedBrowser } from "../support/browser";
import { openFrame } from "../support/frame";
import { prompt, shortcut, transcription, word } from "../support/fixtures";

const browser = sharedBrowser({ beforeAll, afterAll });
const open = openFrame(browser);

/** The focused element as its test id, else its accessible name, title or text. */
const focused = (page: Page) => page.evaluate(() => {
  const el = document.activeElement as HTMLElement | null;
  if (!el || el === document.body) return "body";
  return el.dataset.testid ?? (el.getAttribute("aria-label") || el.title || el.textContent?.trim() || el.tagName);
});

/** Presses Tab `n` times and lists where the focus went. */
async function tabs(page: Page, n: number, key = "Tab"): Promise<string[]> {
  const seen: string[] = [];
  for (let i = 0; i < n; i++) {
    await page.keyboard.press(key);
    seen.push(await focused(page));
  }
  return seen;
}

/** Tabs until the element with `testId` (or accessible name) has the focus. */
async function tabTo(page: Page, target: string, limit = 40): Promise<void> {
  for (let i = 0; i < limit; i++) {
    if ((await focused(page)) === target) return;
    await page.keyboard.press("Tab");
  }
  throw new Error(`Tab never reached ${target}`);
}

/** Whether the focused element draws a focus ring. */
const ringShown = (page: Page) => page.evaluate(() => {
  const el = document.activeElement as HTMLElement;
  const style = getComputedStyle(el);
  return style.outlineStyle !== "none" && parseFloat(style.outlineWidth) > 0;
});

describe("the About splash", () => {
  it("takes the focus at launch, keeps Tab on Continue, and Enter closes only the splash", async () => {
    const page = await open(new MockBridge(), { splash: true });
    await page.getByTestId("about-splash").waitFor();
    await expect.poll(() => focused(page)).toBe("about-continue");
    expect(await tabs(page, 3)).toEqual(["about-continue", "about-continue", "about-continue"]);
    expect(await tabs(page, 2, "Shift+Tab")).toEqual(["about-continue", "about-continue"]);
    expect(await ringShown(page)).toBe(true);
    await saveScreenshot(page, "keyboard-splash-continue");
    await page.keyboard.press("Enter");
    await page.getByTestId("about-splash").waitFor({ state: "detached" });
    expect(await page.getByTestId("view-title").innerText()).toBe("Home"); // nothing behind it was pressed
    // Opened again from the sidebar by keyboard, Escape closes it and the focus goes back to "About".
    await tabTo(page, "nav-about");
    await page.keyboard.press("Enter");
    await expect.poll(() => focused(page)).toBe("about-continue");
    await page.keyboard.press("Escape");
    await page.getByTestId("about-splash").waitFor({ state: "detached" });
    expect(await focused(page)).toBe("nav-about");
  });

  it("hands the focus to the onboarding dialog under it, which Escape does not close", async () => {
    const bridge = new MockBridge({ "plugin:macos-permissions|check_microphone_permission": false });
    const page = await open(bridge, { splash: true, onboarded: false });
    await page.getByTestId("onboarding").waitFor();
    await expect.poll(() => focused(page)).toBe("about-continue");
    await page.keyboard.press("Escape");
    await page.getByTestId("about-splash").waitFor({ state: "detached" });
    await expect.poll(() => focused(page)).toBe("Grant Microphone Access");
    expect(await tabs(page, 2)).toEqual(["Grant Microphone Access", "Grant Microphone Access"]);
    await page.keyboard.press("Escape");
    expect(await page.getByTestId("onboarding").count()).toBe(1); // it ends only through "Get started"
    await saveScreenshot(page, "keyboard-onboarding");
  });
});

describe("dialogs", () => {
  it("a confirmation takes the focus on its safe choice, keeps Tab inside, and Escape keeps the setting", async () => {
    const page = await open(new MockBridge());
    await tabTo(page, "Clipboard paste");
    await page.keyboard.press("Space");
    await page.getByTestId("confirm-dialog").waitFor();
    expect(await focused(page)).toBe("Keep enabled");
    expect(await tabs(page, 3)).toEqual(["Disable anyway", "Keep enabled", "Disable anyway"]);
    expect(await tabs(page, 1, "Shift+Tab")).toEqual(["Keep enabled"]);
    // The page behind cannot be reached at all.
    expect(await page.locator("#root").getAttribute("inert")).not.toBeNull();
    await saveScreenshot(page, "keyboard-confirm-dialog");
    await page.keyboard.press("Escape");
    await page.getByTestId("confirm-dialog").waitFor({ state: "detached" });
    expect(await focused(page)).toBe("Clipboard paste");
    expect(await page.getByRole("switch", { name: "Clipboard paste" }).getAttribute("aria-checked")).toBe("true");
    expect(await page.locator("#root").getAttribute("inert")).toBeNull();
    // Chosen from the keyboard, "Disable anyway" switches it off.
    await page.keyboard.press("Space");
    await page.getByTestId("confirm-dialog").waitFor();
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Enter");
    await expect.poll(() => page.getByRole("switch", { name: "Clipboard paste" }).getAttribute("aria-checked")).toBe("false");
    expect(await focused(page)).toBe("Clipboard paste");
  });

  it("\"Clear...\" asks only when a range is chosen, not on an arrow key; its card behaves as a dialog", async () => {
    const bridge = new MockBridge({ get_transcription_history: [transcription("a", "one"), transcription("b", "two")] });
    const page = await open(bridge);
    const menu = page.getByTestId("clear-menu");
    await menu.waitFor();
    await tabTo(page, "clear-menu");
    for (const key of ["ArrowDown", "ArrowDown", "ArrowUp", "End", "l", "a"]) await page.keyboard.press(key);
    expect(await page.getByTestId("clear-dialog").count()).toBe(0);
    expect(await menu.inputValue()).toBe("");
    // A choice from the opened list (as the list reports it) asks.
    await menu.selectOption("hour");
    await page.getByTestId("clear-dialog").waitFor();
    expect(await focused(page)).toBe("Cancel");
    expect(await tabs(page, 2)).toEqual(["Clear", "Cancel"]);
    await page.keyboard.press("Escape");
    await page.getByTestId("clear-dialog").waitFor({ state: "detached" });
    expect(await focused(page)).toBe("clear-menu");
    expect(bridge.callsOf("delete_history_since")).toHaveLength(0);
    await menu.selectOption("all");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Enter");
    await bridge.waitForCall("clear_transcription_history");
  });

  it("the key capture is opened and fed from the keyboard, and gives the focus back", async () => {
    const bridge = new MockBridge({ get_shortcuts: [shortcut(1, "F6")], add_shortcut: shortcut(2, "Ctrl+Shift+K") });
    const page = await open(bridge);
    await tabTo(page, "nav-shortcuts");
    await page.keyboard.press("Enter");
    await tabTo(page, "add-shortcut");
    await page.keyboard.press("Enter");
    await page.getByTestId("capture-dialog").waitFor();
    expect(await focused(page)).toBe("capture-dialog");
    expect(bridge.callsOf("add_shortcut")).toHaveLength(0); // the Enter that opened it is not captured
    await page.keyboard.press("Control+Shift+KeyK");
    await bridge.waitForCall("add_shortcut");
    expect(bridge.callsOf("add_shortcut")[0]).toEqual({ shortcutStr: "Ctrl+Shift+K" });
    await page.getByTestId("capture-dialog").waitFor({ state: "detached" });
    expect(await focused(page)).toBe("add-shortcut");
  });
});

/**
 * Presses Shift+Tab as WebKitGTK reports it: key "Unidentified", code "Tab". Sent through the
 * browser's input pipeline, so a key the page leaves alone still moves the focus as a real one does.
 */
async function webKitGtkShiftTab(page: Page): Promise<void> {
  const cdp = await page.context().newCDPSession(page);
  const SHIFT = 8;
  const key = { key: "Unidentified", code: "Tab", windowsVirtualKeyCode: 9, modifiers: SHIFT };
  await cdp.send("Input.dispatchKeyEvent", { type: "rawKeyDown", key: "Shift", code: "ShiftLeft", windowsVirtualKeyCode: 16, modifiers: SHIFT });
  await cdp.send("Input.dispatchKeyEvent", { type: "rawKeyDown", ...key });
  await cdp.send("Input.dispatchKeyEvent", { type: "keyUp", ...key });
  await cdp.send("Input.dispatchKeyEvent", { type: "keyUp", key: "Shift", code: "ShiftLeft", windowsVirtualKeyCode: 16 });
  await cdp.detach();
}

describe("Shift+Tab as WebKitGTK sends it", () => {
  it("goes round inside the splash and a dialog, and the key capture takes it as Shift+TAB", async () => {
    const bridge = new MockBridge({ get_shortcuts: [shortcut(1, "F6")], add_shortcut: shortcut(2, "Shift+TAB") });
    const page = await open(bridge, { splash: true });
    await expect.poll(() => focused(page)).toBe("about-continue");
    await webKitGtkShiftTab(page);
    expect(await focused(page)).toBe("about-continue");
    await page.keyboard.press("Enter");
    await page.getByTestId("about-splash").waitFor({ state: "detached" });

    await tabTo(page, "Clipboard paste");
    await page.keyboard.press("Space");
    await page.getByTestId("confirm-dialog").waitFor();
    expect(await focused(page)).toBe("Keep enabled");
    await webKitGtkShiftTab(page);
    expect(await focused(page)).toBe("Disable anyway");
    await webKitGtkShiftTab(page);
    expect(await focused(page)).toBe("Keep enabled");
    await page.keyboard.press("Escape");
    await page.getByTestId("confirm-dialog").waitFor({ state: "detached" });

    await page.getByTestId("nav-shortcuts").click();
    await page.getByTestId("add-shortcut").click();
    await page.getByTestId("capture-dialog").waitFor();
    await webKitGtkShiftTab(page);
    await bridge.waitForCall("add_shortcut");
    expect(bridge.callsOf("add_shortcut")[0]).toEqual({ shortcutStr: "Shift+TAB" });
  });
});

describe("downloads", () => {
  it("a download pressed with Space keeps the focus and its ring while it runs and after it failed", async () => {
    let failLlm = (_: unknown) => {};
    let failModel = (_: unknown) => {};
    const bridge = new MockBridge({
      is_model_downloaded: false,
      is_llm_model_downloaded: false,
      download_llm_model: () => new Promise((_, reject) => { failLlm = reject; }),
      download_model: () => new Promise((_, reject) => { failModel = reject; }),
    });
    const page = await open(bridge);
    for (const [button, running, failNow, error] of [
      ["llm-download", "llm-progress", () => failLlm(fail("offline")), "llm-error"],
      ["model-block", "model-block", () => failModel(fail("offline")), "model-error"],
    ] as const) {
      await tabTo(page, button);
      await page.keyboard.press("Space");
      await page.getByTestId(running).waitFor();
      await expect.poll(() => focused(page)).toBe(running);
      expect(await ringShown(page)).toBe(true);
      await saveScreenshot(page, `keyboard-${button}-running`);
      failNow();
      await page.getByTestId(error).waitFor();
      expect(await focused(page)).toBe(button);
      expect(await ringShown(page)).toBe(true);
    }
    await saveScreenshot(page, "keyboard-downloads-failed");
    expect(bridge.callsOf("download_model")).toHaveLength(1);
  });
});

describe("views", () => {
  it("every prompt row's edit, pin, delete and copy are reached with Tab and show their focus", async () => {
    const bridge = new MockBridge({
      get_prompts: [prompt(1, "first"), prompt(2, "second")],
      update_prompt: true,
      toggle_pin_prompt: true,
    });
    const page = await open(bridge);
    await tabTo(page, "nav-prompt-bank");
    await page.keyboard.press("Enter");
    await tabTo(page, "prompt-edit");
    expect(await ringShown(page)).toBe(true);
    expect(await tabs(page, 4)).toEqual(["prompt-pin", "prompt-delete", "prompt-copy", "prompt-edit"]);
    expect(await page.getByTestId("prompt-pin").nth(0).isVisible()).toBe(false); // the first row's hide again
    await page.keyboard.press("Tab");
    expect(await ringShown(page)).toBe(true);
    await saveScreenshot(page, "keyboard-prompt-row");
    await page.keyboard.press("Enter");
    await expect.poll(() => bridge.callsOf("toggle_pin_prompt")).toEqual([{ id: 2 }]);
    // Enter on the text opens its editor; Escape saves it and the focus returns to the row.
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Enter");
    await page.getByTestId("prompt-editor").waitFor();
    expect(await focused(page)).toBe("prompt-text");
    await page.keyboard.press("Escape");
    await page.getByTestId("prompt-editor").waitFor({ state: "detached" });
    await expect.poll(() => page.evaluate(() => (document.activeElement as HTMLElement).dataset.promptId)).toBe("2");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Tab");
    expect(await focused(page)).toBe("prompt-delete");
    await page.keyboard.press("Enter");
    await expect.poll(() => page.getByTestId("prompt-row").count()).toBe(1);
  });

  it("the Shortcuts remove button is never focusable while hidden, and shows with its card's focus", async () => {
    const bridge = new MockBridge({ get_shortcuts: [shortcut(1, "F6"), shortcut(2, "Ctrl+K")], remove_shortcut: true });
    const page = await open(bridge);
    await tabTo(page, "nav-shortcuts");
    await page.keyboard.press("Enter");
    const removes = page.getByTestId("remove-shortcut");
    await removes.first().waitFor({ state: "attached" });
    const visibility = () => removes.evaluateAll((els) => els.map((el) => getComputedStyle(el).visibility));
    expect(await visibility()).toEqual(["hidden", "hidden"]);
    await tabTo(page, "Tap to change key");
    expect(await visibility()).toEqual(["visible", "hidden"]);
    expect(await tabs(page, 4)).toEqual(["Transcribe", "Prompt", "remove-shortcut", "Tap to change key"]);
    expect(await visibility()).toEqual(["hidden", "visible"]);
    await tabTo(page, "remove-shortcut");
    expect(await ringShown(page)).toBe(true);
    await saveScreenshot(page, "keyboard-shortcut-remove");
    await page.keyboard.press("Enter");
    await expect.poll(() => bridge.callsOf("remove_shortcut")).toEqual([{ id: 2 }]);
  });

  it("Home, Vocabulary and Stats: saving, copying, adding, removing and reloading from the keyboard", async () => {
    const bridge = new MockBridge({
      get_transcription_history: [transcription("a", "dictated words")],
      add_prompt: prompt(5, "dictated words"),
      get_vocabulary: [word(1, "Quirn")],
      add_vocabulary_word: word(2, "WebKit"),
      remove_vocabulary_word: true,
    });
    const page = await open(bridge);
    await open.current().context.grantPermissions(["clipboard-read", "clipboard-write"]);
    await page.getByTestId("entry-text").waitFor();
    await tabTo(page, "save-prompt");
    await page.keyboard.press("Enter");
    await bridge.waitForCall("add_prompt");
    await page.keyboard.press("Tab");
    expect(await focused(page)).toBe("copy");
    await page.keyboard.press("Enter");
    await expect.poll(() => page.evaluate(() => navigator.clipboard.readText())).toBe("dictated words");

    await tabTo(page, "nav-vocabulary");
    await page.keyboard.press("Enter");
    await tabTo(page, "vocabulary-field");
    await page.keyboard.type("WebKit");
    await page.keyboard.press("Enter");
    await expect.poll(() => bridge.callsOf("add_vocabulary_word")).toEqual([{ word: "WebKit" }]);
    await tabTo(page, "Remove Quirn");
    expect(await ringShown(page)).toBe(true);
    await page.keyboard.press("Enter");
    await expect.poll(() => bridge.callsOf("remove_vocabulary_word")).toEqual([{ id: 1 }]);

    // Stats chosen again while shown loads its figures again.
    await tabTo(page, "nav-stats");
    await page.keyboard.press("Enter");
    await bridge.waitForCall("get_usage_stats");
    await page.keyboard.press("Enter");
    await bridge.waitForCall("get_usage_stats", 2);
  });

  it("a sound preview plays while Space is held on its button", async () => {
    const bridge = new MockBridge({
      get_sound_options: ({ category }) => [{ id: `${category}-cue`, label: "Cue" }],
      preview_sound: null,
      stop_preview_sound: null,
    });
    const page = await open(bridge, { settings: { startSound: "start-cue" } });
    await page.getByTestId("nav-settings").focus();
    await page.keyboard.press("Enter");
    await expect.poll(() => page.getByTestId("sound-start").inputValue()).toBe("start-cue");
    await tabTo(page, "preview-start");
    await page.keyboard.down("Space");
    await bridge.waitForCall("preview_sound");
    expect(bridge.callsOf("preview_sound")).toEqual([{ category: "start", soundId: "start-cue" }]);
    expect(await page.getByTestId("preview-start").getAttribute("aria-pressed")).toBe("true");
    expect(bridge.callsOf("stop_preview_sound")).toHaveLength(0);
    await page.keyboard.up("Space");
    await bridge.waitForCall("stop_preview_sound");
    expect(await page.getByTestId("preview-start").getAttribute("aria-pressed")).toBe("false");
    expect(bridge.callsOf("preview_sound")).toHaveLength(1);
  });
});
