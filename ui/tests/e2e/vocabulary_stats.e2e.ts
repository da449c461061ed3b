// The Vocabulary and Stats views against the mock bridge.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import type { UsageStats } from "../../src/shell";
import { fail, MockBridge, NEVER } from "../support/mock_bridge";
import { dismissSplash, saveScreenshot, sharedBrowser } from "../support/browser";
import { openFrame } from "../support/frame";
import { word } from "../support/fixtures";

const browser = sharedBrowser({ beforeAll, afterAll });
const open = openFrame(browser);

const words = (page: Page) => page.getByTestId("vocabulary-word").allInnerTexts();

describe("vocabulary", () => {
  it("adds trimmed words in locale order, removes them, and logs rejections", async () => {
    let next = 10;
    const bridge = new MockBridge({
      get_vocabulary: [word(1, "Zed")],
      add_vocabulary_word: (args: Record<string, unknown>) => {
        if (args.word === "Zed") throw fail("Database error: UNIQUE constraint failed: custom_vocabulary.word");
        return word(next++, String(args.word));
      },
      remove_vocabulary_word: true,
    });
    const page = await open(bridge);
    await page.getByTestId("nav-vocabulary").click();
    const field = page.getByTestId("vocabulary-field");
    const add = page.getByTestId("vocabulary-add");
    expect(await add.isDisabled()).toBe(true);
    await field.fill("   ");
    expect(await add.isDisabled()).toBe(true);
    await page.keyboard.press("Enter");

    await field.fill(" Kubernetes ");
    await page.keyboard.press("Enter");
    await expect.poll(() => words(page)).toEqual(["Kubernetes", "Zed"]);
    expect(await field.inputValue()).toBe("");
    await field.fill("kubernetes");
    await add.click();
    await field.fill("apple");
    await add.click();
    await expect.poll(() => words(page)).toEqual(["apple", "kubernetes", "Kubernetes", "Zed"]);
    expect(bridge.callsOf("add_vocabulary_word").map((a) => a.word)).toEqual(["Kubernetes", "kubernetes", "apple"]);

    // A refused word: logged and said under the field, which keeps its text.
    await field.fill("Zed");
    await add.click();
    await expect.poll(() => open.current().console.some((l) =>
      l === "error: Failed to add vocabulary word: Database error: UNIQUE constraint failed: custom_vocabulary.word")).toBe(true);
    expect(await page.getByTestId("vocabulary-error").innerText())
      .toBe("Could not add the word: Database error: UNIQUE constraint failed: custom_vocabulary.word");
    expect(await field.inputValue()).toBe("Zed");
    expect(await words(page)).toHaveLength(4);

    await page.getByRole("button", { name: "Remove kubernetes", exact: true }).click();
    await expect.poll(() => words(page)).toEqual(["apple", "Kubernetes", "Zed"]);
    expect(await page.getByTestId("vocabulary-error").count()).toBe(0); // a change that works clears it
    expect(bridge.callsOf("remove_vocabulary_word")).toEqual([{ id: 11 }]);

    bridge.answer("remove_vocabulary_word", fail("Lock error"));
    await page.getByRole("button", { name: "Remove Zed", exact: true }).click();
    await expect.poll(() => open.current().console.includes("error: Failed to remove vocabulary word: Lock error")).toBe(true);
    expect(await page.getByTestId("vocabulary-error").innerText()).toBe("Could not remove the word: Lock error");
    expect(await words(page)).toEqual(["apple", "Kubernetes", "Zed"]);
    // The field's text survives switching views.
    await page.getByTestId("nav-home").click();
    await page.getByTestId("nav-vocabulary").click();
    expect(await field.inputValue()).toBe("Zed");
  });

  it("shows backend text as text", async () => {
    const page = await open(new MockBridge({ get_vocabulary: [word(1, "<b>bold</b>")] }));
    await page.getByTestId("nav-vocabulary").click();
    expect(await words(page)).toEqual(["<b>bold</b>"]);
    expect(await page.locator("b").count()).toBe(0);
  });

  it.each(["light", "dark"] as const)("screenshots, %s", async (theme) => {
    const list = ["Anthropic", "Kubernetes", "PostgreSQL", "Quirn", "whisper.cpp", "Zoë Castillo"].map((w, i) => word(i + 1, w));
    const page = await open(new MockBridge({ get_vocabulary: list }), { settings: { theme } });
    await page.getByTestId("nav-vocabulary").click();
    await page.getByTestId("vocabulary-field").fill("llama.cpp");
    await page.evaluate(() => document.fonts.ready);
    await saveScreenshot(page, `vocabulary-${theme}`);
    const empty = await open(new MockBridge(), { settings: { theme } });
    await empty.getByTestId("nav-vocabulary").click();
    await saveScreenshot(empty, `vocabulary-empty-${theme}`);
  });
});

const EMPTY_STATS: UsageStats = {
  total_transcriptions: 0, transcribe_count: 0, prompt_refine_count: 0, total_prompts: 0, total_words: 0,
  total_characters: 0, total_recording_seconds: 0, average_words_per_transcription: 0, longest_transcription_words: 0,
  busiest_day: "None", busiest_day_count: 0, busiest_hour: 0, busiest_hour_count: 0, current_streak_days: 0,
  longest_streak_days: 0, first_transcription_date: null, transcriptions_today: 0, transcriptions_this_week: 0,
  words_today: 0, daily_counts: [], top_tags: [],
};

const days = (n: number) => Array.from({ length: n }, (_, i) => ({
  date: `2026-${i < 17 ? "11" : "12"}-${String(i < 17 ? 14 + i : i - 16).padStart(2, "0")}`, count: (i % 7) + 1,
}));

const FIXTURE: UsageStats = {
  ...EMPTY_STATS,
  total_transcriptions: 1234567, transcribe_count: 1200000, prompt_refine_count: 34567, total_prompts: 9,
  total_words: 9876543, total_recording_seconds: 3725, average_words_per_transcription: 12.5,
  longest_transcription_words: 420, busiest_day: "Wednesday", busiest_day_count: 321, busiest_hour: 13,
  busiest_hour_count: 98, current_streak_days: 1, longest_streak_days: 2, first_transcription_date: "2026-12-14",
  transcriptions_today: 1234, words_today: 1234, daily_counts: days(31),
  top_tags: [{ tag: "work", count: 12 }, { tag: "<i>email</i>", count: 3 }],
};

/** The cards as "SECTION / LABEL = value (detail)". */
async function cards(page: Page): Promise<string[]> {
  return page.getByTestId("stats-section").evaluateAll((sections) => sections.flatMap((s) => {
    const title = s.querySelector("h2")!.textContent;
    return [...s.querySelectorAll("[data-testid=stat-card]")].map((c) => {
      const t = (id: string) => c.querySelector(`[data-testid=${id}]`)?.textContent;
      const detail = t("stat-detail");
      return `${title} / ${t("stat-label")} = ${t("stat-value")}${detail ? ` (${detail})` : ""}`;
    });
  }));
}

describe("stats", () => {
  const openStats = async (stats: UsageStats) => {
    const bridge = new MockBridge({ get_usage_stats: stats });
    return { bridge, page: await open(bridge, { clock: true }) };
  };

  it("shows every figure in its format", async () => {
    const { bridge, page } = await openStats(FIXTURE);
    await page.getByTestId("nav-stats").click();
    await page.getByTestId("stats").waitFor();
    expect(await cards(page)).toEqual([
      "Today / Entries = 1234",
      "Today / Words = 1,234",
      "All Time / Entries = 1,234,567",
      "All Time / Words = 9,876,543",
      "All Time / Transcribe Mode = 1,200,000",
      "All Time / Prompt Mode = 34,567",
      "All Time / Recorded = 1h 2m",
      "All Time / Avg/Entry = 13 words",
      "Patterns / Busiest Day = Wednesday (321 transcriptions)",
      "Patterns / Peak Hour = 1pm (98 transcriptions)",
      "Patterns / Current Streak = 1 day",
      "Patterns / Best Streak = 2 days",
      "Patterns / Longest Entry = 420 words",
      "Patterns / Member Since = Dec 14, 2026",
    ]);
    const bars = page.getByTestId("daily-bar");
    expect(await bars.count()).toBe(30);
    expect(await bars.first().getAttribute("title")).toBe("2026-11-15: 2");
    expect(await page.getByTestId("chart-first").innerText()).toBe("2026-11-14");
    expect(await page.getByTestId("chart-last").innerText()).toBe("2026-12-14");
    // Heights: count / largest shown (7), e.g. 2 -> 28.57 %.
    expect(await bars.first().evaluate((el) => el.style.height)).toMatch(/^28\.57/);
    expect(await page.getByTestId("top-tag").allTextContents()).toEqual(["work12", "<i>email</i>3"]);
    expect(await page.locator("[data-testid=stats] i").count()).toBe(0);
    await saveScreenshot(page, "stats-fixture");

    // Shown again, the view asks again.
    await page.getByTestId("nav-home").click();
    await page.getByTestId("nav-stats").click();
    await page.getByTestId("stats").waitFor();
    expect(bridge.callsOf("get_usage_stats")).toHaveLength(2);
    // Chosen again while it is shown, it reloads too, showing "Loading stats..." until the answer.
    bridge.answer("get_usage_stats", NEVER);
    await page.getByTestId("nav-stats").click();
    await page.getByText("Loading stats...").waitFor();
    expect(bridge.callsOf("get_usage_stats")).toHaveLength(3);
  });

  it("shows an empty history", async () => {
    const { page } = await openStats(EMPTY_STATS);
    await page.getByTestId("nav-stats").click();
    await page.getByTestId("stats").waitFor();
    expect(await cards(page)).toEqual([
      "Today / Entries = 0",
      "Today / Words = 0",
      "All Time / Entries = 0",
      "All Time / Words = 0",
      "All Time / Transcribe Mode = 0",
      "All Time / Prompt Mode = 0",
      "All Time / Recorded = 0s",
      "All Time / Avg/Entry = 0 words",
      "Patterns / Busiest Day = None (0 transcriptions)",
      "Patterns / Peak Hour = 12am (0 transcriptions)",
      "Patterns / Current Streak = 0 days",
      "Patterns / Best Streak = 0 days",
    ]);
    expect(await page.getByTestId("daily-chart").count()).toBe(0);
    expect(await page.getByTestId("top-tag").count()).toBe(0);
  });

  it("shows loading, then the failure", async () => {
    const bridge = new MockBridge({ get_usage_stats: NEVER });
    const page = await open(bridge);
    await page.getByTestId("nav-stats").click();
    expect(await page.getByTestId("stats-message").innerText()).toBe("Loading stats...");
    bridge.answer("get_usage_stats", fail("Lock error"));
    await page.getByTestId("nav-home").click();
    await page.getByTestId("nav-stats").click();
    await expect.poll(() => page.getByTestId("stats-message").innerText()).toBe("Could not load stats");
    expect(open.current().console).toContain("error: Failed to load stats: Lock error");
  });

  it.each(["America/Los_Angeles", "Pacific/Kiritimati", "Pacific/Pago_Pago"])("shows Dec 14, 2026 in %s", async (timezoneId) => {
    const page0 = await open(new MockBridge());
    // A page of its own in the given zone (the shared helper fixes the zone).
    const context = await page0.context().browser()!.newContext({ locale: "en-US", timezoneId });
    try {
      const page = await context.newPage();
      await page.addInitScript(() => localStorage.setItem("quirn-onboarding-complete", "true"));
      const bridge = new MockBridge({ get_usage_stats: FIXTURE });
      await bridge.attach(page);
      await page.goto(page0.url());
      await dismissSplash(page);
      await page.getByTestId("nav-stats").click();
      await page.getByTestId("stats").waitFor();
      expect(await page.evaluate(() => Intl.DateTimeFormat().resolvedOptions().timeZone)).toBe(timezoneId);
      expect((await cards(page)).at(-1)).toBe("Patterns / Member Since = Dec 14, 2026");
    } finally {
      await context.close();
    }
  });

  it.each(["light", "dark"] as const)("screenshots, %s", async (theme) => {
    const page = await open(new MockBridge({ get_usage_stats: FIXTURE }), { settings: { theme } });
    await page.getByTestId("nav-stats").click();
    await page.getByTestId("stats").waitFor();
    await page.evaluate(() => document.fonts.ready);
    await saveScreenshot(page, `stats-${theme}`);
    await page.getByTestId("stats").evaluate((el) => el.parentElement!.parentElement!.scrollTo(0, 10000));
    await saveScreenshot(page, `stats-bottom-${theme}`);
  });
});
