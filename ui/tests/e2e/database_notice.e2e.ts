// The store's notices against the mock bridge: a repair while running reaches
// the page at once ("database-notice") and the lists are loaded again; while
// the store is only read the strip stays, a dictation's entry is shown as not
// saved, and each refused change says why where it was asked.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { fail, MockBridge } from "../support/mock_bridge";
import { saveScreenshot, sharedBrowser } from "../support/browser";
import { openHome } from "../support/home";
import { prompt, transcription, word } from "../support/fixtures";

const browser = sharedBrowser({ beforeAll, afterAll });
const open = openHome(browser);

const CARRIED = "The history database was damaged (database disk image is malformed). It was kept as " +
  '"/home/ada/.local/share/quirn/quirn.db.damaged-20261218-120000", and what could still be read was carried into a ' +
  "new one: 0 of 400 history entries.";
const ONLY_READ = "The history database is damaged (database disk image is malformed) and could not be repaired: " +
  'there is not enough free space in "/home/ada/.local/share/quirn": about 2.1 MB are needed and 0.0 MB are free. ' +
  "What can still be read is shown, nothing new is saved into it, and the next start tries again; keep a copy of " +
  '"/home/ada/.local/share/quirn/quirn.db".';
const REFUSED = "Database error: the history database is damaged and is only read until it is repaired";

describe("a repair while running", () => {
  it("shows the notice at once and what the store holds now", async () => {
    const bridge = new MockBridge({
      get_transcription_history: [transcription("a", "before the repair", { timestamp: Date.now() })],
      get_vocabulary: [word(1, "Zebra")],
      get_prompts: [prompt(1, "kept")],
    });
    const page = await open(bridge);
    await page.getByTestId("history-entry").waitFor();
    expect(await page.getByTestId("startup-error").count()).toBe(0);

    bridge.answer("get_database_notice", CARRIED);
    bridge.answer("get_database_state", { readOnly: false });
    bridge.answer("get_transcription_history", []);
    bridge.answer("get_vocabulary", []);
    bridge.answer("get_prompts", []);
    const before = bridge.calls.length;
    await bridge.emit("database-notice", null);
    const strip = page.getByTestId("startup-error");
    await expect.poll(() => strip.innerText()).toBe(CARRIED);
    await page.getByTestId("empty-state").waitFor();
    await bridge.settled();
    expect(bridge.commands().slice(before).filter((c) => c.startsWith("get_"))).toEqual([
      "get_database_notice", "get_database_state", "get_transcription_history", "get_vocabulary", "get_prompts",
    ]);
    expect(await page.getByTestId("nav-prompt-bank").getByTestId("badge").count()).toBe(0);
    await saveScreenshot(page, "database-notice-after-repair");

    // A repaired store can be written again: the strip closes.
    await strip.getByRole("button", { name: "Dismiss" }).click();
    expect(await strip.count()).toBe(0);
  });
});

describe("a store that is only read", () => {
  it("keeps its strip, shows a dictation as not saved, and says why each change failed", async () => {
    const bridge = new MockBridge({
      get_transcription_history: [transcription("a", "stored before", { timestamp: Date.now() - 60_000 })],
      get_vocabulary: [word(1, "Zebra")],
      get_prompts: [prompt(1, "kept")],
      add_vocabulary_word: fail(REFUSED),
      delete_history_since: fail(REFUSED),
      add_prompt: fail(REFUSED),
    });
    const page = await open(bridge);
    await page.getByTestId("history-entry").waitFor();

    bridge.answer("get_database_notice", ONLY_READ);
    bridge.answer("get_database_state", { readOnly: true });
    await bridge.emit("database-notice", null);
    const strip = page.getByTestId("startup-error");
    await expect.poll(() => strip.innerText()).toBe(ONLY_READ);
    await bridge.settled();
    expect(await strip.getByRole("button", { name: "Dismiss" }).count()).toBe(0);

    // The dictation's text was delivered; its entry shows, marked as not in the history.
    await bridge.emit("recording-state-changed", {
      state: "success", mode: "transcribe", transcription: "said while only read",
      entry: { id: "n", text: "said while only read", timestamp: Date.now(), duration: 900, saved: false },
    });
    await expect.poll(() => page.getByTestId("entry-text").allInnerTexts())
      .toEqual(["said while only read", "stored before"]);
    const marks = await page.getByTestId("history-entry").evaluateAll((items) =>
      items.map((i) => i.querySelector("[data-testid=entry-not-saved]")?.textContent ?? null));
    expect(marks).toEqual(["Not saved in the history", null]);

    await page.getByTestId("clear-menu").selectOption("hour");
    await page.getByRole("button", { name: "Clear", exact: true }).click();
    await expect.poll(() => page.getByTestId("home-action-error").innerText())
      .toBe(`Could not clear the history: ${REFUSED}`);
    await saveScreenshot(page, "database-only-read-home");

    await page.getByTestId("nav-vocabulary").click();
    await page.getByTestId("vocabulary-field").fill("Quokka");
    await page.getByTestId("vocabulary-add").click();
    await expect.poll(() => page.getByTestId("vocabulary-error").innerText())
      .toBe(`Could not add the word: ${REFUSED}`);
    expect(await page.getByTestId("vocabulary-field").inputValue()).toBe("Quokka");
    expect(await strip.innerText()).toBe(ONLY_READ); // on every view
    await saveScreenshot(page, "database-only-read-vocabulary");

    await page.getByTestId("nav-prompt-bank").click();
    await page.getByTestId("prompt-new").click();
    await page.keyboard.type("an idea");
    await page.getByTestId("prompt-done").click();
    await expect.poll(() => page.getByTestId("prompt-error").innerText())
      .toBe(`Could not save the prompt: ${REFUSED}`);
  });

  it.each(["dark", "tokyo"] as const)("reads the same in the %s theme, reached with the keyboard alone", async (theme) => {
    const bridge = new MockBridge({
      get_transcription_history: [transcription("a", "stored before", { timestamp: Date.now() - 60_000 })],
      get_database_notice: ONLY_READ,
      get_database_state: { readOnly: true },
      delete_history_since: fail(REFUSED),
    });
    const page = await open(bridge, { settings: { theme }, colorScheme: theme === "dark" ? "dark" : "light" });
    await page.getByTestId("history-entry").waitFor();
    await expect.poll(() => page.getByTestId("startup-error").innerText()).toBe(ONLY_READ);
    await bridge.emit("recording-state-changed", {
      state: "success", mode: "transcribe", transcription: "said while only read",
      entry: { id: "n", text: "said while only read", timestamp: Date.now(), duration: 900, saved: false },
    });
    await page.getByTestId("entry-not-saved").waitFor();
    await page.getByTestId("clear-menu").focus();
    await page.getByTestId("clear-menu").selectOption("hour");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Enter");
    await expect.poll(() => page.getByTestId("home-action-error").innerText())
      .toBe(`Could not clear the history: ${REFUSED}`);
    await saveScreenshot(page, `database-only-read-home-${theme}`);
  });

  it("keeps the strip from the start when the store starts only read", async () => {
    const bridge = new MockBridge({ get_database_notice: ONLY_READ, get_database_state: { readOnly: true } });
    const page = await open(bridge);
    const strip = page.getByTestId("startup-error");
    await expect.poll(() => strip.innerText()).toBe(ONLY_READ);
    await bridge.settled();
    expect(await strip.getByRole("button", { name: "Dismiss" }).count()).toBe(0);
    expect(bridge.commands().indexOf("get_database_state")).toBe(bridge.commands().indexOf("get_database_notice") + 1);
  });
});
