// The Home view's history against the mock bridge: day groups, saving to the
// prompt bank, copying, clearing and text shown as text.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { fail, MockBridge, NEVER } from "../support/mock_bridge";
import { CLOCK_START, saveScreenshot, sharedBrowser } from "../support/browser";
import { openHome } from "../support/home";
import { prompt, transcription } from "../support/fixtures";

const browser = sharedBrowser({ beforeAll, afterAll });
const open = openHome(browser);

/** Unix ms of a wall-clock time in America/New_York (the tests' time zone), given its UTC offset in hours. */
const ny = (iso: string, offset: -4 | -5) => Date.parse(`${iso}${offset === -4 ? "-04:00" : "-05:00"}`);

const groups = (page: Page) => page.getByTestId("day-group").evaluateAll((sections) =>
  sections.map((s) => [
    s.querySelector("h2")!.textContent,
    [...s.querySelectorAll("[data-testid=entry-text]")].map((p) => p.textContent).join(","),
  ]));

describe("history by day", () => {
  it("labels days by calendar date across the start of daylight saving", async () => {
    // Now: Sunday 10 March 2024, 12:00 EDT; clocks went forward at 02:00 that night.
    const bridge = new MockBridge({
      get_transcription_history: [
        transcription("a", "noon today", { timestamp: ny("2024-03-10T09:00:00", -4) }),
        transcription("b", "before the change", { timestamp: ny("2024-03-10T01:30:00", -5) }),
        transcription("c", "late yesterday", { timestamp: ny("2024-03-09T23:30:00", -5) }),
        transcription("d", "six days", { timestamp: ny("2024-03-04T10:00:00", -5) }),
        transcription("e", "a week, evening", { timestamp: ny("2024-03-03T20:00:00", -5) }),
        transcription("f", "a week, morning", { timestamp: ny("2024-03-03T08:00:00", -5) }),
        transcription("g", "older", { timestamp: ny("2024-02-01T08:00:00", -5) }),
      ],
    });
    const page = await open(bridge, { clock: ny("2024-03-10T12:00:00", -4) - 1000 });
    await expect.poll(() => groups(page)).toEqual([
      ["Today", "noon today,before the change"],
      ["Yesterday", "late yesterday"],
      ["Monday", "six days"],
      // Seven calendar days back, though only 6 days and 23 hours of clock time.
      ["Sunday, March 3", "a week, evening,a week, morning"],
      ["Thursday, February 1", "older"],
    ]);
    expect(await page.getByTestId("entry-time").allInnerTexts()).toEqual(
      ["09:00 AM", "01:30 AM", "11:30 PM", "10:00 AM", "08:00 PM", "08:00 AM", "08:00 AM"]);
    // The group headers are shown in capitals.
    expect(await page.getByTestId("day-group").first().locator("h2").innerText()).toBe("TODAY");
  });

  it("labels days by calendar date across the end of daylight saving; later dates get their weekday", async () => {
    // Now: Sunday 12 November 2023, 00:10 EST; 5 November had 25 hours.
    const bridge = new MockBridge({
      get_transcription_history: [
        transcription("z", "from the future", { timestamp: ny("2023-11-15T09:00:00", -5) }),
        transcription("a", "monday", { timestamp: ny("2023-11-06T00:30:00", -5) }),
        transcription("b", "sunday before the change", { timestamp: ny("2023-11-05T00:30:00", -4) }),
      ],
    });
    const page = await open(bridge, { clock: ny("2023-11-12T00:10:00", -5) - 1000 });
    await expect.poll(() => groups(page)).toEqual([
      ["Wednesday", "from the future"],
      ["Monday", "monday"],
      ["Sunday, November 5", "sunday before the change"],
    ]);
  });

  it("moves the labels on at midnight", async () => {
    const bridge = new MockBridge({
      get_transcription_history: [transcription("a", "evening", { timestamp: ny("2023-11-14T21:00:00", -5) })],
    });
    const page = await open(bridge, { clock: ny("2023-11-14T23:59:00", -5) - 1000 });
    await expect.poll(() => groups(page)).toEqual([["Today", "evening"]]);
    await page.clock.runFor(61_000);
    await expect.poll(() => groups(page)).toEqual([["Yesterday", "evening"]]);
  });

  it("keeps only the newest 50 of a longer answer", async () => {
    const many = Array.from({ length: 5000 }, (_, i) =>
      transcription(`e${i}`, `entry ${i}`, { timestamp: CLOCK_START - i * 60_000 }));
    const page = await open(new MockBridge({ get_transcription_history: many }), { clock: true });
    await expect.poll(() => page.getByTestId("history-entry").count()).toBe(50);
    expect(await page.getByTestId("entry-text").first().innerText()).toBe("entry 0");
    expect(await page.getByTestId("entry-text").last().innerText()).toBe("entry 49");
  });

  it("puts a new dictation at the top of Today", async () => {
    const bridge = new MockBridge({
      get_transcription_history: [transcription("old", "from last week", { timestamp: CLOCK_START - 8 * 86_400_000 })],
    });
    const page = await open(bridge, { clock: true });
    await expect.poll(() => groups(page)).toEqual([["Monday, November 6", "from last week"]]);
    await bridge.emit("recording-state-changed", { state: "recording", mode: "transcribe" });
    await bridge.emit("recording-state-changed", { state: "processing" });
    await bridge.emit("recording-state-changed", {
      state: "success", transcription: "fresh words",
      entry: { id: "new", text: "fresh words", timestamp: CLOCK_START, duration: 1200 },
    });
    await expect.poll(() => groups(page)).toEqual([["Today", "fresh words"], ["Monday, November 6", "from last week"]]);
  });

  it("shows entry texts and error texts as text, never as markup", async () => {
    const markup = `<img src=x onerror="window.__pwned=1"><b>bold</b> & <script>window.__pwned=2</script>`;
    const bridge = new MockBridge({ get_transcription_history: [transcription("m", markup)] });
    const page = await open(bridge);
    const text = page.getByTestId("entry-text");
    await expect.poll(() => text.textContent()).toBe(markup);
    expect(await text.locator("img, b, script").count()).toBe(0);

    bridge.answer("clear_transcription_history", 1);
    bridge.answer("get_transcription_history", []);
    await page.getByTestId("clear-menu").selectOption("all");
    await page.getByRole("button", { name: "Clear", exact: true }).click();
    await page.getByTestId("empty-state").waitFor();
    await bridge.emit("recording-state-changed", { state: "error", error: markup });
    const error = page.getByTestId("home-error");
    await expect.poll(() => error.textContent()).toBe(markup);
    expect(await error.locator("*").count()).toBe(0);
    expect(await page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();
  });
});

describe("save to prompt bank", () => {
  const fifty = "x".repeat(50);
  it.each([
    ["50 characters: the whole text", fifty, fifty],
    ["51 characters: 50 and ...", `${fifty}y`, `${fifty}...`],
    ["an emoji across the cut: cut before it", `${"x".repeat(49)}😀 and more`, `${"x".repeat(49)}...`],
    ["an emoji ending at the cut: kept", `${"x".repeat(48)}😀 and more`, `${"x".repeat(48)}😀...`],
  ])("%s", async (_name, text, title) => {
    const bridge = new MockBridge({
      get_transcription_history: [transcription("t", text), transcription("u", "another")],
      add_prompt: (args: Record<string, unknown>) => prompt(9, args.title as string, { content: args.content as string }),
    });
    const page = await open(bridge, { clock: true });
    const save = page.getByTestId("save-prompt").first();
    await save.click();
    await bridge.waitForCall("add_prompt");
    expect(bridge.callsOf("add_prompt")).toEqual([{ title, content: text, tags: "[]" }]);
    // The sidebar count shows the new prompt at once, and the entry a green check for 1.5 s.
    await expect.poll(() => page.getByTestId("nav-prompt-bank").getByTestId("badge").innerText()).toBe("1");
    await expect.poll(() => save.getAttribute("data-saved")).toBe("true");
    expect(await page.getByTestId("save-prompt").nth(1).getAttribute("data-saved")).toBeNull();
    await page.clock.runFor(1400);
    expect(await save.getAttribute("data-saved")).toBe("true");
    await page.clock.runFor(200);
    await expect.poll(() => save.getAttribute("data-saved")).toBeNull();
  });

  it("marks nothing saved and says why when saving fails", async () => {
    const bridge = new MockBridge({
      get_transcription_history: [transcription("t", "text")],
      add_prompt: fail("Database error: disk I/O error"),
    });
    const page = await open(bridge);
    await page.getByTestId("save-prompt").click();
    await bridge.waitForCall("add_prompt");
    await bridge.settled();
    expect(await page.getByTestId("save-prompt").getAttribute("data-saved")).toBeNull();
    expect(await page.getByTestId("nav-prompt-bank").getByTestId("badge").count()).toBe(0);
    expect(await page.getByTestId("home-action-error").innerText())
      .toBe("Could not save to the Prompt Bank: Database error: disk I/O error");
  });
});

describe("copy", () => {
  it("writes the text and moves the check mark; each press clears it 1.5 s later", async () => {
    const bridge = new MockBridge({
      get_transcription_history: [transcription("a", "first text"), transcription("b", "second <b>text</b>")],
    });
    const page = await open(bridge, { clock: true });
    await open.current().context.grantPermissions(["clipboard-read", "clipboard-write"]);
    const [first, second] = [page.getByTestId("copy").nth(0), page.getByTestId("copy").nth(1)];
    await first.click();
    await expect.poll(() => first.getAttribute("data-copied")).toBe("true");
    expect(await first.innerText()).toBe("");
    expect(await second.innerText()).toBe("Copy");
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe("first text");

    await page.clock.runFor(1000);
    await second.click();
    await expect.poll(() => second.getAttribute("data-copied")).toBe("true");
    expect(await first.innerText()).toBe("Copy");
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe("second <b>text</b>");
    // The first press's 1.5 s end half a second later and clear the marker, which now names the second entry.
    await page.clock.runFor(500);
    await expect.poll(() => second.innerText()).toBe("Copy");
  });

  it("shows the check mark when the clipboard refuses the write", async () => {
    const bridge = new MockBridge({ get_transcription_history: [transcription("a", "first text")] });
    const page = await open(bridge);
    await page.evaluate(() => {
      navigator.clipboard.writeText = () => Promise.reject(new Error("denied"));
    });
    await page.getByTestId("copy").click();
    await expect.poll(() => page.getByTestId("copy").getAttribute("data-copied")).toBe("true");
    expect(open.current().console.filter((l) => l.startsWith("error") || l.startsWith("pageerror"))).toEqual([]);
  });
});

describe("clear", () => {
  const HISTORY = [transcription("a", "recent"), transcription("b", "older", { timestamp: CLOCK_START - 5 * 86_400_000 })];
  const NOW = CLOCK_START + 1000;

  it.each<[string, string, "delete_history_since" | "clear_transcription_history", Record<string, number>]>([
    ["hour", "Clear the last hour? This can't be undone.", "delete_history_since", { sinceTimestamp: NOW - 3_600_000 }],
    ["day", "Clear the last 24 hours? This can't be undone.", "delete_history_since", { sinceTimestamp: NOW - 86_400_000 }],
    ["week", "Clear the last 7 days? This can't be undone.", "delete_history_since", { sinceTimestamp: NOW - 604_800_000 }],
    ["all", "Clear all history? This can't be undone.", "clear_transcription_history", {}],
  ])("%s: confirms, deletes and reloads the list", async (range, text, cmd, args) => {
    const bridge = new MockBridge({ get_transcription_history: HISTORY, delete_history_since: 1, clear_transcription_history: 2 });
    const page = await open(bridge, { clock: true });
    const menu = page.getByTestId("clear-menu");
    await menu.waitFor();
    expect(await menu.locator("option").allTextContents()).toEqual(["Clear...", "Last hour", "Last 24 hours", "Last 7 days", "All history"]);

    // Cancel drops the choice; the menu rests on "Clear..." so the same choice can be made again.
    await menu.selectOption(range);
    expect(await menu.inputValue()).toBe("");
    await expect.poll(() => page.getByTestId("clear-dialog").innerText()).toContain(text);
    await page.getByRole("button", { name: "Cancel" }).click();
    expect(await page.getByTestId("clear-dialog").count()).toBe(0);
    expect(bridge.commands()).not.toContain(cmd);

    bridge.answer("get_transcription_history", [HISTORY[1]]);
    await menu.selectOption(range);
    await page.getByRole("button", { name: "Clear", exact: true }).click();
    expect(await page.getByTestId("clear-dialog").count()).toBe(0);
    await bridge.waitForCall("get_transcription_history", 2);
    expect(bridge.callsOf(cmd)).toEqual([args]);
    const calls = bridge.commands();
    expect(calls.lastIndexOf("get_transcription_history")).toBeGreaterThan(calls.indexOf(cmd));
    await expect.poll(() => page.getByTestId("entry-text").allInnerTexts()).toEqual(["older"]);
  });

  it("hides the menu without history and after everything is cleared", async () => {
    const bridge = new MockBridge({ get_transcription_history: HISTORY, clear_transcription_history: 2 });
    const page = await open(bridge);
    await page.getByTestId("clear-menu").selectOption("all");
    bridge.answer("get_transcription_history", []);
    await page.getByRole("button", { name: "Clear", exact: true }).click();
    await page.getByTestId("empty-state").waitFor();
    expect(await page.getByTestId("clear-menu").count()).toBe(0);
  });

  it("keeps the list when the deletion fails, logs it and says why above the list", async () => {
    const bridge = new MockBridge({ get_transcription_history: HISTORY, delete_history_since: fail("Lock error") });
    const page = await open(bridge);
    await page.getByTestId("clear-menu").selectOption("hour");
    await page.getByRole("button", { name: "Clear", exact: true }).click();
    await expect.poll(() => open.current().console).toContain("error: Failed to delete history: Lock error");
    expect(await page.getByTestId("home-action-error").innerText()).toBe("Could not clear the history: Lock error");
    expect(bridge.callsOf("get_transcription_history")).toHaveLength(1);
    expect(await page.getByTestId("entry-text").allInnerTexts()).toEqual(["recent", "older"]);

    // A clear that works takes the note away.
    bridge.answer("delete_history_since", 1);
    bridge.answer("get_transcription_history", [HISTORY[1]]);
    await page.getByTestId("clear-menu").selectOption("hour");
    await page.getByRole("button", { name: "Clear", exact: true }).click();
    await expect.poll(() => page.getByTestId("entry-text").allInnerTexts()).toEqual(["older"]);
    expect(await page.getByTestId("home-action-error").count()).toBe(0);
  });

  it("keeps the shown list when the reload fails, and logs it", async () => {
    const bridge = new MockBridge({ get_transcription_history: HISTORY, delete_history_since: 1 });
    const page = await open(bridge);
    await page.getByTestId("clear-menu").waitFor();
    bridge.answer("get_transcription_history", fail("Database error: busy"));
    await page.getByTestId("clear-menu").selectOption("day");
    await page.getByRole("button", { name: "Clear", exact: true }).click();
    await expect.poll(() => open.current().console).toContain("error: Failed to reload history: Database error: busy");
    expect(await page.getByTestId("entry-text").allInnerTexts()).toEqual(["recent", "older"]);
  });

  it("lets a dictation that ends during the deletion show until the reload replaces the list", async () => {
    const bridge = new MockBridge({ get_transcription_history: HISTORY, delete_history_since: NEVER });
    const page = await open(bridge);
    await page.getByTestId("clear-menu").selectOption("hour");
    await page.getByRole("button", { name: "Clear", exact: true }).click();
    await bridge.waitForCall("delete_history_since");
    await bridge.emit("recording-state-changed", {
      state: "success", entry: { id: "n", text: "in between", timestamp: CLOCK_START, duration: 900 },
    });
    await expect.poll(() => page.getByTestId("entry-text").allInnerTexts()).toEqual(["in between", "recent", "older"]);
  });
});

describe("screenshots", () => {
  const HOUR = 3_600_000;
  const entries = [
    transcription("1", "Let's move the design review to Thursday afternoon and invite the whole platform team.", { timestamp: CLOCK_START - HOUR }),
    transcription("2", "Remind me to send the invoice.", { timestamp: CLOCK_START - 3 * HOUR }),
    transcription("3", "Draft a short reply: thanks for the notes, I will fold them into the next version.", { timestamp: CLOCK_START - 20 * HOUR }),
    transcription("4", "Buy coffee beans.", { timestamp: CLOCK_START - 9 * 24 * HOUR }),
  ];

  it.each(["light", "dark"] as const)("history, %s", async (theme) => {
    const bridge = new MockBridge({ get_transcription_history: entries, add_prompt: (a: Record<string, unknown>) => prompt(1, a.title as string) });
    const page = await open(bridge, { settings: { theme }, colorScheme: theme, clock: true });
    await page.getByTestId("history-entry").first().waitFor();
    await page.getByTestId("copy").nth(1).click();
    await page.getByTestId("save-prompt").nth(0).click();
    await expect.poll(() => page.getByTestId("save-prompt").nth(0).getAttribute("data-saved")).toBe("true");
    await page.evaluate(() => document.fonts.ready);
    await saveScreenshot(page, `home-history-${theme}`);
    await page.getByTestId("clear-menu").selectOption("week");
    await saveScreenshot(page, `home-clear-dialog-${theme}`);
  });
});
