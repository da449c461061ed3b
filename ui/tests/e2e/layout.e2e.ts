// The main window at its fixed 540 x 450 with long and right-to-left texts:
// no view grows wider than the window, nothing in the header overlaps, the
// sound lists show their whole labels, the layers cover the sidebar, and
// people's own texts take their direction from their letters.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import type { UsageStats } from "../../src/shell";
import { MockBridge, type AnswerTable } from "../support/mock_bridge";
import { MAIN_WINDOW, saveScreenshot, sharedBrowser } from "../support/browser";
import { openFrame } from "../support/frame";
import { prompt, transcription, word } from "../support/fixtures";

const browser = sharedBrowser({ beforeAll, afterAll });
const open = openFrame(browser);

const LONG = "x".repeat(10_000);
const HEBREW = "שלום עולם, זה טקסט בעברית";
const ARABIC = "مرحبا بالعالم";

const SOUND_OPTIONS = {
  start: [["typing-beep", "Typing Beep"], ["soft-pop", "Soft Pop"], ["soft-notif", "Soft Notification"]],
  processing: [["keyboard-close", "Keyboard"], ["warm-immersive", "Warm Immersive"], ["data-processing", "Data Processing"]],
  success: [["gentle-alert", "Gentle Alert"], ["appealing-click", "Appealing Click"], ["magic-shimmer", "Magic Shimmer"]],
};

const STATS: UsageStats = {
  total_transcriptions: 3, transcribe_count: 3, prompt_refine_count: 0, total_prompts: 1, total_words: 30,
  total_characters: 200, total_recording_seconds: 20, average_words_per_transcription: 10, longest_transcription_words: 12,
  busiest_day: "Wednesday", busiest_day_count: 3, busiest_hour: 13, busiest_hour_count: 2, current_streak_days: 1,
  longest_streak_days: 1, first_transcription_date: "2026-12-14", transcriptions_today: 3, transcriptions_this_week: 3,
  words_today: 30, daily_counts: [{ date: "2026-12-14", count: 3 }],
  top_tags: [{ tag: LONG, count: 2 }, { tag: HEBREW, count: 1 }],
};

/** Every view filled with texts longer than the window, in three scripts. */
const LONG_TEXTS: AnswerTable = {
  get_transcription_history: [transcription("a", LONG), transcription("b", HEBREW), transcription("c", ARABIC)],
  get_prompts: [
    prompt(1, "long", { content: LONG, tags: JSON.stringify([LONG]) }),
    prompt(2, "hebrew", { content: HEBREW, tags: JSON.stringify([HEBREW]) }),
  ],
  get_vocabulary: [word(1, LONG), word(2, HEBREW), word(3, ARABIC)],
  get_usage_stats: STATS,
  get_user_profile: HEBREW,
  get_sound_options: ({ category }) =>
    SOUND_OPTIONS[category as keyof typeof SOUND_OPTIONS].map(([id, label]) => ({ id, label })),
};

const VIEWS = ["home", "prompt-bank", "shortcuts", "vocabulary", "stats", "settings"] as const;

/** How far the page and every element in it reach past the window's right edge (0: nothing does). */
async function overflow(page: Page) {
  return page.evaluate((width) => {
    const root = document.documentElement;
    let widest = { over: Math.max(root.scrollWidth, document.body.scrollWidth) - width, what: "document" };
    for (const el of document.querySelectorAll<HTMLElement>("#root *")) {
      if (el.closest("svg")) continue;
      const box = el.getBoundingClientRect();
      if (box.width === 0) continue;
      const over = box.right - width;
      if (over > widest.over) widest = { over, what: el.dataset.testid ?? el.tagName };
    }
    // A box that cuts its text on purpose (an ellipsis) is no overflow.
    const scrollers = [...document.querySelectorAll<HTMLElement>("#root *")].filter((el) => {
      const style = getComputedStyle(el);
      return el.scrollWidth > el.clientWidth + 1 && style.overflowX !== "visible" && style.textOverflow !== "ellipsis" &&
        el.tagName !== "SELECT";
    });
    return { ...widest, over: Math.max(0, Math.round(widest.over)), scrollers: scrollers.map((el) => el.dataset.testid ?? el.tagName) };
  }, MAIN_WINDOW.width);
}

type Box = { x: number; y: number; width: number; height: number };
const overlaps = (a: Box, b: Box) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

describe("layout at 540 x 450", () => {
  it("keeps every view within the window's width with texts of 10,000 characters", async () => {
    const bridge = new MockBridge(LONG_TEXTS);
    const page = await open(bridge);
    await bridge.waitForCall("init_global_shortcuts");
    for (const view of VIEWS) {
      await page.getByTestId(`nav-${view}`).click();
      await page.getByTestId(`view-${view}`).waitFor();
      if (view === "stats") await page.getByTestId("top-tag").first().waitFor();
      await page.evaluate(() => document.fonts.ready);
      expect(await overflow(page), view).toEqual({ over: 0, what: "document", scrollers: [] });
      await saveScreenshot(page, `layout-long-${view}`);
    }
    // An entry editor holds the long text too.
    await page.getByTestId("nav-prompt-bank").click();
    await page.getByTestId("prompt-edit").first().click();
    await page.getByTestId("prompt-editor").waitFor();
    expect(await overflow(page)).toEqual({ over: 0, what: "document", scrollers: [] });
  });

  it.each(["light", "dark", "tokyo"] as const)("keeps a long word inside its chip's rounded corners (%s)", async (theme) => {
    const WORD = "Rindfleischetikettierungsüberwachungsaufgabenübertragungsgesetz-Novelle";
    const page = await open(new MockBridge({
      ...LONG_TEXTS,
      get_vocabulary: [word(1, WORD), word(2, "Zebra")],
      get_usage_stats: { ...STATS, top_tags: [{ tag: WORD, count: 2 }, { tag: "work", count: 1 }] },
    }), { settings: { theme }, colorScheme: theme === "dark" ? "dark" : "light" });
    // The corners of every line of a chip's text lie inside the chip's rounded outline.
    const spilled = (testId: string) => page.getByTestId(testId).evaluateAll((chips) => chips.flatMap((chip) => {
      const box = chip.getBoundingClientRect();
      const r = Math.min(parseFloat(getComputedStyle(chip).borderTopLeftRadius), box.width / 2, box.height / 2);
      const inside = (x: number, y: number) => {
        const cx = Math.min(Math.max(x, box.left + r), box.right - r);
        const cy = Math.min(Math.max(y, box.top + r), box.bottom - r);
        return Math.hypot(x - cx, y - cy) <= r + 0.5;
      };
      const range = document.createRange();
      range.selectNodeContents(chip.firstChild!);
      return [...range.getClientRects()].some((l) =>
        ![[l.left, l.top], [l.right, l.top], [l.left, l.bottom], [l.right, l.bottom]].every(([x, y]) => inside(x, y)))
        ? [chip.textContent] : [];
    }));
    await page.getByTestId("nav-vocabulary").click();
    await page.getByTestId("vocabulary-chip").first().waitFor();
    await page.evaluate(() => document.fonts.ready);
    expect(await page.getByTestId("vocabulary-chip").first().evaluate((c) => c.getBoundingClientRect().height)).toBeGreaterThan(30);
    expect(await spilled("vocabulary-chip")).toEqual([]);
    await saveScreenshot(page, `layout-long-word-chip-${theme}`);
    await page.getByTestId("nav-stats").click();
    await page.getByTestId("top-tag").first().waitFor();
    expect(await spilled("top-tag")).toEqual([]);
    await page.getByTestId("top-tag").first().scrollIntoViewIfNeeded();
    await saveScreenshot(page, `layout-long-tag-chip-${theme}`);
  });

  it("gives people's own texts the direction of their letters", async () => {
    const bridge = new MockBridge(LONG_TEXTS);
    const page = await open(bridge);
    const directions = async (testId: string) =>
      page.getByTestId(testId).evaluateAll((els) => els.map((el) => getComputedStyle(el).direction));
    await page.getByTestId("entry-text").nth(2).waitFor();
    expect(await directions("entry-text")).toEqual(["ltr", "rtl", "rtl"]);
    await page.getByTestId("nav-prompt-bank").click();
    expect(await directions("prompt-content")).toEqual(["ltr", "rtl"]);
    expect(await directions("prompt-tag")).toEqual(["ltr", "rtl"]);
    await page.getByTestId("nav-vocabulary").click();
    expect(await directions("vocabulary-chip")).toEqual(["ltr", "rtl", "rtl"]);
    await page.getByTestId("nav-settings").click();
    await expect.poll(() => page.getByTestId("profile-text").inputValue()).toBe(HEBREW);
    expect(await directions("profile-text")).toEqual(["rtl"]);
    await saveScreenshot(page, "layout-rtl-profile");
  });

  it("shows the whole label of every sound choice", async () => {
    const page = await open(new MockBridge(LONG_TEXTS));
    await page.getByTestId("nav-settings").click();
    const lists = ["sound-start", "sound-processing", "sound-success"];
    for (const id of lists) await expect.poll(() => page.getByTestId(id).locator("option").count()).toBe(4);
    // Each list shows each of its entries in turn: the chosen label must fit its box.
    const cut: string[] = [];
    for (const id of lists) {
      const list = page.getByTestId(id);
      for (const value of await list.locator("option").evaluateAll((os) => os.map((o) => (o as HTMLOptionElement).value))) {
        await list.selectOption(value);
        // What is drawn in the list's place: the list itself, or the face shown for it.
        const fits = await list.evaluate((el) => {
          const select = el as HTMLSelectElement;
          const label = select.selectedOptions[0].text;
          if (Number(getComputedStyle(select).opacity) > 0.05) {
            const style = getComputedStyle(select);
            const ctx = document.createElement("canvas").getContext("2d")!;
            ctx.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
            const room = select.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
            return ctx.measureText(label).width <= room + 0.5;
          }
          const face = [...select.parentElement!.children].find((c) => c !== select) as HTMLElement;
          return face.innerText === label && face.scrollWidth <= face.clientWidth;
        });
        if (!fits) cut.push(`${id}: ${value}`);
      }
    }
    expect(cut).toEqual([]);
    await page.getByTestId("section-sounds").scrollIntoViewIfNeeded();
    await page.evaluate(() => document.fonts.ready);
    await saveScreenshot(page, "layout-sound-choices");
  });

  it("never lets the header overlap itself: brand, update button and the longest status", async () => {
    const bridge = new MockBridge({
      "plugin:updater|check": { rid: 7, available: true, currentVersion: "1.0.3", version: "1.0.4", date: null, body: "", rawJson: {} },
    });
    const page = await open(bridge);
    await page.getByTestId("update-button").waitFor();
    const cases = [
      { state: "idle", mode: "transcribe" },
      { state: "recording", mode: "prompt_refine" },
      { state: "processing", mode: "prompt_refine" },
      { state: "processing", mode: "transcribe" },
      { state: "error", mode: "transcribe", error: "Microphone not available" },
    ];
    for (const event of cases) {
      await bridge.emit("recording-state-changed", event);
      await expect.poll(() => page.getByTestId("status-pill").getAttribute("data-status")).toBe(event.state);
      const brand = (await page.getByTestId("header").getByText("Quirn_").boundingBox())!;
      const update = (await page.getByTestId("update-button").boundingBox())!;
      const pill = (await page.getByTestId("status-pill").boundingBox())!;
      const label = `${event.state}/${event.mode}`;
      expect(overlaps(update, pill), label).toBe(false);
      expect(overlaps(brand, update), label).toBe(false);
      expect(pill.x + pill.width, label).toBeLessThanOrEqual(MAIN_WINDOW.width);
      // The button's text is whole: it is not squeezed below its own width.
      expect(await page.getByTestId("update-button").evaluate((el) => el.scrollWidth <= el.clientWidth), label).toBe(true);
    }
    await bridge.emit("recording-state-changed", { state: "recording", mode: "prompt_refine" });
    await expect.poll(() => page.getByTestId("status-pill").innerText()).toBe("Recording prompt...");
    await saveScreenshot(page, "layout-header-recording-prompt");
  });

  it("draws the splash and the dialogs over the whole sidebar, its scroll bar included", async () => {
    const bridge = new MockBridge({ is_model_downloaded: false, is_llm_model_downloaded: false });
    const page = await open(bridge, { splash: true });
    await page.getByTestId("model-block").waitFor({ state: "attached" });
    const sidebar = page.getByTestId("sidebar");
    const scrolled = page.getByTestId("sidebar-scroll");
    expect(await scrolled.evaluate((el) => el.scrollHeight > el.clientHeight)).toBe(true); // it scrolls
    const cover = async (testId: string) => {
      const box = (await sidebar.boundingBox())!;
      const points = [[box.x + 2, box.y + 2], [box.x + box.width - 2, box.y + 2], [box.x + box.width - 2, box.y + box.height - 2]];
      return page.evaluate(([id, pts]) => (pts as number[][]).every(([x, y]) =>
        document.elementFromPoint(x, y)?.closest(`[data-testid="${id}"]`) !== null), [testId, points] as const);
    };
    expect(await cover("about-splash")).toBe(true);
    // Nothing under a layer can be scrolled or reached: the scroll bar has nothing to show.
    expect(await scrolled.evaluate((el) => el.closest("[inert]") !== null)).toBe(true);
    await saveScreenshot(page, "layout-splash-over-sidebar");
    await page.getByTestId("about-continue").click();
    await page.getByTestId("about-splash").waitFor({ state: "detached" });
    await page.getByRole("switch", { name: "Clipboard paste" }).click();
    await page.getByTestId("confirm-dialog").waitFor();
    expect(await cover("confirm-dialog")).toBe(true);
    await saveScreenshot(page, "layout-dialog-over-sidebar");
  });
});
