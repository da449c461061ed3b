// The Prompt Bank view against the mock bridge: editing, tags, search, pin,
// copy and the deferred deletion with its undo key.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { fail, MockBridge } from "../support/mock_bridge";
import { CLOCK_START, saveScreenshot, sharedBrowser } from "../support/browser";
import { openFrame } from "../support/frame";
import { prompt } from "../support/fixtures";

const browser = sharedBrowser({ beforeAll, afterAll });
const open = openFrame(browser);

const contents = (page: Page) => page.getByTestId("prompt-content").allInnerTexts();

async function openBank(bridge: MockBridge, options = {}) {
  const page = await open(bridge, options);
  await page.getByTestId("nav-prompt-bank").click();
  await page.getByTestId("view-prompt-bank").waitFor();
  return page;
}

/** An add_prompt answer that stores what it is given. */
const storing = (id = 100) => (args: { title: string; content: string; tags: string }) =>
  ({ id, title: args.title, content: args.content, tags: args.tags, pinned: false, created_at: CLOCK_START + 1000, updated_at: CLOCK_START + 1000 });

describe("prompt bank editing", () => {
  it("saves a new entry trimmed, with its title and tags, and edits an entry", async () => {
    const bridge = new MockBridge({
      get_prompts: [prompt(1, "Old", { content: "Old text", tags: '["work"]' })],
      add_prompt: storing(),
      update_prompt: true,
    });
    const page = await openBank(bridge, { clock: true });
    await page.getByTestId("prompt-new").click();
    const editor = page.getByTestId("prompt-new-editor");
    expect(await editor.getByTestId("prompt-done").isDisabled()).toBe(true);
    const text = `  ${"a".repeat(51)}  `;
    await page.keyboard.type(text); // the text area has the focus
    await editor.getByTestId("tag-field").fill("idea");
    await page.keyboard.press("Enter");
    await editor.getByTestId("prompt-done").click();
    await bridge.waitForCall("add_prompt");
    expect(bridge.callsOf("add_prompt")[0]).toEqual({ title: `${"a".repeat(50)}...`, content: "a".repeat(51), tags: '["idea"]' });
    await expect.poll(() => editor.count()).toBe(0);
    expect(await contents(page)).toEqual(["a".repeat(51), "Old text"]);

    // Escape inside an entry editor saves it, even from the tag field.
    await page.getByTestId("prompt-row").nth(1).click();
    const entry = page.getByTestId("prompt-editor");
    expect(await entry.getByTestId("prompt-text").inputValue()).toBe("Old text");
    expect(await entry.getByTestId("tag-chip").allInnerTexts()).toEqual(["work"]);
    await entry.getByTestId("prompt-text").fill(" New text ");
    await entry.getByTestId("tag-field").focus();
    await page.keyboard.press("Backspace"); // removes "work"
    await page.clock.runFor(1000);
    await page.keyboard.press("Escape");
    await bridge.waitForCall("update_prompt");
    expect(bridge.callsOf("update_prompt")[0]).toEqual({ id: 1, title: "New text", content: "New text", tags: "[]" });
    // updated_at is the page's time now, so the edited entry comes first.
    await expect.poll(() => contents(page)).toEqual(["New text", "a".repeat(51)]);
    await saveScreenshot(page, "prompt-bank-after-edit");
  });

  it("closes on Escape with only blanks, keeps the editor open on a failed save", async () => {
    const bridge = new MockBridge({ add_prompt: fail("Database error: disk I/O error") });
    const page = await openBank(bridge);
    await page.getByTestId("prompt-new").click();
    await page.keyboard.type("   ");
    await page.keyboard.press("Escape");
    await expect.poll(() => page.getByTestId("prompt-new-editor").count()).toBe(0);
    expect(bridge.callsOf("add_prompt")).toHaveLength(0);

    await page.getByTestId("prompt-new").click();
    expect(await page.getByTestId("prompt-text").inputValue()).toBe("");
    await page.keyboard.type("Keep me");
    await page.keyboard.press("Escape");
    await bridge.waitForCall("add_prompt");
    await bridge.settled();
    expect(await page.getByTestId("prompt-text").inputValue()).toBe("Keep me");
    expect(await page.getByTestId("prompt-empty").innerText()).toContain("No prompts yet");
    expect(await page.getByTestId("prompt-error").innerText())
      .toBe("Could not save the prompt: Database error: disk I/O error");
  });

  it.each<[string, "update_prompt" | "toggle_pin_prompt" | "delete_prompt", string]>([
    ["an edit", "update_prompt", "Could not save the prompt: Database error: only read"],
    ["a pin", "toggle_pin_prompt", "Could not change the pin: Database error: only read"],
    ["a deletion, which brings the entry back", "delete_prompt", "Could not delete the prompt: Database error: only read"],
  ])("says why %s failed, above the list", async (_name, cmd, text) => {
    const bridge = new MockBridge({ get_prompts: [prompt(1, "a")], [cmd]: fail("Database error: only read") });
    const page = await openBank(bridge, { clock: true });
    const row = page.getByTestId("prompt-row");
    if (cmd === "update_prompt") {
      await row.click();
      await page.getByTestId("prompt-text").fill("changed");
      await page.getByTestId("prompt-done").click();
    } else {
      await row.hover();
      await row.getByTestId(cmd === "toggle_pin_prompt" ? "prompt-pin" : "prompt-delete").click();
      await page.clock.runFor(10_000);
    }
    await bridge.waitForCall(cmd);
    await expect.poll(() => page.getByTestId("prompt-error").innerText()).toBe(text);
    if (cmd === "update_prompt") expect(await page.getByTestId("prompt-text").inputValue()).toBe("changed");
    else expect(await contents(page)).toEqual(["a content"]);
    expect(await page.getByTestId("pin-mark").count()).toBe(0);
  });

  it("adds one entry however often Done or Escape is pressed while the save runs", async () => {
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    const bridge = new MockBridge({ add_prompt: async (args) => (await held, storing()(args)) });
    const page = await openBank(bridge);
    await page.getByTestId("prompt-new").click();
    await page.keyboard.type("Once");
    const done = page.getByTestId("prompt-new-editor").getByTestId("prompt-done");
    await done.click();
    await bridge.waitForCall("add_prompt");
    expect(await done.isDisabled()).toBe(true);
    await done.click({ force: true });
    await page.getByTestId("prompt-text").focus();
    await page.keyboard.press("Escape");
    release();
    await expect.poll(() => page.getByTestId("prompt-new-editor").count()).toBe(0);
    expect(bridge.callsOf("add_prompt")).toHaveLength(1);
    expect(await contents(page)).toEqual(["Once"]);
  });

  it("keeps search, open editor and buffer across views; filters and shows no matches", async () => {
    const bridge = new MockBridge({
      get_prompts: [
        prompt(1, `${"x".repeat(50)}...`, { content: "long", tags: '["Work"]' }),
        prompt(2, "short", { content: "short" }),
      ],
    });
    const page = await openBank(bridge);
    const search = page.getByTestId("prompt-search");
    await search.fill("...");
    expect(await contents(page)).toEqual(["long"]);
    await search.fill("[");
    expect(await contents(page)).toEqual(["long", "short"]);
    await search.fill("zzz");
    expect(await page.getByTestId("prompt-empty").innerText()).toBe("No matches");
    await search.fill("WORK");
    await page.getByTestId("prompt-row").click();
    await page.getByTestId("prompt-text").fill("draft");
    await page.getByTestId("nav-home").click();
    await page.getByTestId("nav-prompt-bank").click();
    expect(await search.inputValue()).toBe("WORK");
    expect(await page.getByTestId("prompt-text").inputValue()).toBe("draft");
  });
});

describe("prompt bank tags", () => {
  it("suggests tags of either case; Enter takes the suggestion, ',' the typed text", async () => {
    const bridge = new MockBridge({
      get_prompts: [prompt(1, "a", { tags: '["work","homework","play"]' })],
    });
    const page = await openBank(bridge);
    await page.getByTestId("prompt-new").click();
    const field = page.getByTestId("tag-field");
    await field.fill("Work");
    const options = page.getByTestId("tag-suggestions").getByRole("option");
    expect(await options.allInnerTexts()).toEqual(["homework", "work"]);
    expect(await options.nth(0).getAttribute("aria-selected")).toBe("true");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown"); // stops at the last
    expect(await options.nth(1).getAttribute("aria-selected")).toBe("true");
    await page.keyboard.press("Enter");
    await field.pressSequentially("Work,");
    const chips = page.getByTestId("prompt-new-editor").getByTestId("tag-chip");
    expect(await chips.allInnerTexts()).toEqual(["work", "Work"]);
    // Chosen tags are not suggested again; a mouse press on a suggestion adds it and keeps the focus.
    await field.fill("o");
    expect(await options.allInnerTexts()).toEqual(["homework"]);
    await options.nth(0).click();
    expect(await chips.allInnerTexts()).toEqual(["work", "Work", "homework"]);
    expect(await field.evaluate((el) => el === document.activeElement)).toBe(true);
    // Escape closes the list without closing the editor's text; a press outside closes it too.
    await field.fill("pl");
    await saveScreenshot(page, "prompt-bank-suggestions");
    await page.getByTestId("prompt-search").click();
    expect(await page.getByTestId("tag-suggestions").count()).toBe(0);
  });

  it.each(["null", "{}", "[1]", "not json"])("shows a stored tags text of %j as no tags", async (bad) => {
    const bridge = new MockBridge({
      get_prompts: [prompt(1, "bad", { content: "bad tags", tags: bad }), prompt(2, "good", { content: "good tags", tags: '["ok"]' })],
    });
    const page = await openBank(bridge);
    expect(await contents(page)).toEqual(["bad tags", "good tags"]);
    expect(await page.getByTestId("prompt-tag").allInnerTexts()).toEqual(["ok"]);
    await page.getByTestId("prompt-row").nth(0).click();
    expect(await page.getByTestId("prompt-editor").getByTestId("tag-chip").count()).toBe(0);
    await page.getByTestId("prompt-new").click();
    await page.getByTestId("prompt-new-editor").getByTestId("tag-field").fill("o");
    expect(await page.getByTestId("tag-suggestions").getByRole("option").allInnerTexts()).toEqual(["ok"]);
    expect(open.current().console.filter((l) => l.startsWith("pageerror"))).toEqual([]);
  });
});

describe("prompt bank pin, copy and delete", () => {
  it("pins into the pinned group and shows the copy mark for 1.5 s", async () => {
    const bridge = new MockBridge({
      get_prompts: [prompt(2, "b"), prompt(1, "a")],
      toggle_pin_prompt: true,
    });
    const page = await openBank(bridge, { clock: true });
    await page.evaluate(() => {
      (window as unknown as { __copied: string[] }).__copied = [];
      navigator.clipboard.writeText = async (t: string) => void (window as unknown as { __copied: string[] }).__copied.push(t);
    });
    const second = page.getByTestId("prompt-row").nth(1);
    await second.hover();
    expect(await second.getByTestId("prompt-pin").getAttribute("title")).toBe("Pin");
    await second.getByTestId("prompt-pin").click();
    await expect.poll(() => contents(page)).toEqual(["a content", "b content"]);
    expect(bridge.callsOf("toggle_pin_prompt")).toEqual([{ id: 1 }]);
    expect(await page.getByTestId("pin-mark").count()).toBe(1);
    expect(bridge.commands()).not.toContain("update_prompt");

    await page.getByTestId("prompt-copy").nth(1).click();
    expect(await page.evaluate(() => (window as unknown as { __copied: string[] }).__copied)).toEqual(["b content"]);
    expect(await page.getByTestId("prompt-copy").nth(1).getByTestId("copied-mark").count()).toBe(1);
    await page.clock.runFor(1499);
    expect(await page.getByTestId("copied-mark").count()).toBe(1);
    await page.clock.runFor(1);
    await expect.poll(() => page.getByTestId("copied-mark").count()).toBe(0);
  });

  it("deletes after 10 s unless Ctrl+Z or Cmd+Z comes first, in any view; Shift+Z restores nothing", async () => {
    const bridge = new MockBridge({
      get_prompts: [prompt(3, "c"), prompt(2, "b"), prompt(1, "a")],
      delete_prompt: true,
      get_vocabulary: [],
    });
    const page = await openBank(bridge, { clock: true });
    const del = async (n: number) => {
      const row = page.getByTestId("prompt-row").nth(n);
      await row.hover();
      await row.getByTestId("prompt-delete").click();
    };
    await del(0);
    expect(await contents(page)).toEqual(["b content", "a content"]);
    await page.clock.runFor(9_999);
    await page.keyboard.press("Control+Shift+Z");
    expect(await contents(page)).toEqual(["b content", "a content"]);
    await page.keyboard.press("Control+z");
    await expect.poll(() => contents(page)).toEqual(["c content", "b content", "a content"]);
    await page.clock.runFor(20_000);
    expect(bridge.callsOf("delete_prompt")).toEqual([]);

    // Undo from another view, with the focus in a text field; Cmd (meta) works as Ctrl.
    await del(1);
    await page.getByTestId("nav-vocabulary").click();
    await page.getByTestId("vocabulary-field").focus();
    await page.keyboard.press("Meta+z");
    await page.getByTestId("nav-prompt-bank").click();
    expect(await contents(page)).toEqual(["c content", "b content", "a content"]);

    // A second deletion makes the first final at once; only the second comes back.
    await del(0);
    await page.clock.runFor(3_000);
    await del(0);
    expect(bridge.callsOf("delete_prompt")).toEqual([{ id: 3 }]);
    await page.keyboard.press("Control+z");
    await expect.poll(() => contents(page)).toEqual(["b content", "a content"]);
    await page.clock.runFor(10_000);
    expect(bridge.callsOf("delete_prompt")).toEqual([{ id: 3 }]);

    // Left alone, the deletion is sent when the 10 s are up, and undo does nothing afterwards.
    await page.getByTestId("prompt-row").nth(1).click();
    await page.getByTestId("prompt-editor").getByRole("button", { name: "Delete" }).click();
    expect(await page.getByTestId("prompt-editor").count()).toBe(0);
    await page.clock.runFor(9_999);
    expect(bridge.callsOf("delete_prompt")).toEqual([{ id: 3 }]);
    await page.clock.runFor(1);
    await bridge.waitForCall("delete_prompt", 2);
    expect(bridge.callsOf("delete_prompt")).toEqual([{ id: 3 }, { id: 1 }]);
    await page.keyboard.press("Control+z");
    expect(await contents(page)).toEqual(["b content"]);
  });
});

describe("prompt bank screenshots", () => {
  it.each(["light", "dark"] as const)("%s", async (theme) => {
    const bridge = new MockBridge({
      get_prompts: [
        prompt(1, "Standup", { content: "Yesterday I finished the review; today I start the release notes.", tags: '["work","daily"]', pinned: true }),
        prompt(2, "Email", { content: "Thanks for the quick reply — I'll follow up on Monday.", tags: '["email"]' }),
        prompt(3, "Idea", { content: "Dictate commit messages straight into the terminal." }),
      ],
    });
    const page = await openBank(bridge, { settings: { theme } });
    await page.getByTestId("prompt-new").click();
    await page.keyboard.type("Summarise this thread in three bullet points");
    await page.getByTestId("tag-field").fill("wo");
    await page.getByTestId("prompt-row").nth(1).hover();
    await page.evaluate(() => document.fonts.ready);
    await saveScreenshot(page, `prompt-bank-${theme}`);
    await page.getByTestId("prompt-search").click(); // closes the suggestions over the buttons
    await page.getByTestId("prompt-new-editor").getByRole("button", { name: "Cancel" }).click();
    await page.getByTestId("prompt-row").first().click();
    await saveScreenshot(page, `prompt-bank-entry-editor-${theme}`);
    const empty = await openBank(new MockBridge(), { settings: { theme } });
    await empty.evaluate(() => document.fonts.ready);
    await saveScreenshot(empty, `prompt-bank-empty-${theme}`);
  });
});
