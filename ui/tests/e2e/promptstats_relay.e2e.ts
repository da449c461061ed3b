// The Prompt Bank, Vocabulary and Stats views against the real backend
// through the relay: what the views make is what the commands read back.
import { afterAll, beforeAll, expect, it } from "vitest";
import type { PromptRecord, UsageStats, VocabularyRecord } from "../../src/shell";
import { formatCalendarDate, formatDuration, formatGrouped } from "../../src/lib/statsFormat";
import { saveScreenshot, sharedBrowser } from "../support/browser";
import { relaySession } from "../support/relay_session";

const browser = sharedBrowser({ beforeAll, afterAll });
const session = relaySession(browser);

it("stores a prompt and a word made in the views", async () => {
  const relay = session.start();
  const opened = await session.open({ clock: true });
  const { page } = opened;
  await page.getByTestId("nav-prompt-bank").click();
  await page.getByTestId("prompt-new").click();
  await page.keyboard.type("  Draft the release notes for 1.0.4 😀  ");
  await page.getByTestId("tag-field").fill("work");
  await page.keyboard.press("Enter");
  await page.getByTestId("tag-field").fill("Äpfel");
  await page.keyboard.press(",");
  await page.getByTestId("prompt-done").click();
  await page.getByTestId("prompt-row").waitFor();
  let stored = await relay.ok<PromptRecord[]>("get_prompts");
  expect(stored.map(({ title, content, tags, pinned }) => ({ title, content, tags, pinned }))).toEqual([
    { title: "Draft the release notes for 1.0.4 😀", content: "Draft the release notes for 1.0.4 😀", tags: '["work","Äpfel"]', pinned: false },
  ]);

  // Edited, pinned, then deleted: the deletion reaches the store when its 10 s are up.
  await page.getByTestId("prompt-row").click();
  await page.getByTestId("prompt-text").fill("x".repeat(49) + "😀 and more");
  await page.keyboard.press("Escape");
  await expect.poll(async () => (await relay.ok<PromptRecord[]>("get_prompts"))[0].title).toBe("x".repeat(49) + "...");
  await page.getByTestId("prompt-row").hover();
  await page.getByTestId("prompt-pin").click();
  await expect.poll(() => page.getByTestId("pin-mark").count()).toBe(1);
  stored = await relay.ok<PromptRecord[]>("get_prompts");
  expect(stored[0]).toMatchObject({ content: "x".repeat(49) + "😀 and more", tags: '["work","Äpfel"]', pinned: true });
  await page.getByTestId("prompt-row").hover();
  await page.getByTestId("prompt-delete").click();
  await page.clock.runFor(9_000);
  expect(await relay.ok<PromptRecord[]>("get_prompts")).toHaveLength(1);
  await page.clock.runFor(1_000);
  await expect.poll(() => relay.ok<PromptRecord[]>("get_prompts")).toEqual([]);

  await page.getByTestId("nav-vocabulary").click();
  await page.getByTestId("vocabulary-field").fill(" Kubernetes ");
  await page.keyboard.press("Enter");
  await page.getByTestId("vocabulary-chip").waitFor();
  expect((await relay.ok<VocabularyRecord[]>("get_vocabulary")).map((w) => w.word)).toEqual(["Kubernetes"]);
  // The store's refusal of a repeat is logged, with the store's own text.
  await page.getByTestId("vocabulary-field").fill("Kubernetes");
  await page.keyboard.press("Enter");
  await expect.poll(() => opened.console.find((l) => l.startsWith("error: Failed to add vocabulary word: Database error:"))).toBeTruthy();
  await page.getByRole("button", { name: "Remove Kubernetes" }).click();
  await expect.poll(() => relay.ok<VocabularyRecord[]>("get_vocabulary")).toEqual([]);
});

it("shows the figures the backend computes for a seeded history", async () => {
  const relay = session.start();
  const now = Date.now();
  const hour = 3_600_000;
  const seed: [number, string, string][] = [
    [now - 60_000, "one two three", "transcribe"],
    [now - 2 * hour, "four five six seven", "prompt_refine"],
    [now - 26 * hour, "eight nine", "transcribe"],
    [now - 50 * hour, "ten eleven twelve thirteen fourteen", "transcribe"],
    [now - 40 * 24 * hour, "long ago", "transcribe"],
  ];
  for (const [i, [timestamp, text, mode]] of seed.entries()) {
    await relay.ok("add_transcription", { id: `00000000-0000-4000-8000-00000000000${i}`, text, timestamp, duration: 61_000 + i * 1000, mode });
  }
  await relay.ok("add_prompt", { title: "t", content: "c", tags: '["work"]' });
  const stats = await relay.ok<UsageStats>("get_usage_stats");
  expect(stats.total_transcriptions).toBe(5);

  const opened = await session.open();
  const { page } = opened;
  await page.getByTestId("nav-stats").click();
  await page.getByTestId("stats").waitFor();
  const value = (label: string, section: string) => page.getByTestId("stats-section").filter({ hasText: section })
    .getByTestId("stat-card").filter({ has: page.getByTestId("stat-label").getByText(label, { exact: true }) })
    .getByTestId("stat-value").innerText();
  expect(await value("Entries", "All Time")).toBe("5");
  expect(await value("Words", "All Time")).toBe(formatGrouped(stats.total_words, "en-US"));
  expect(await value("Entries", "Today")).toBe(String(stats.transcriptions_today));
  expect(await value("Words", "Today")).toBe(formatGrouped(stats.words_today, "en-US"));
  expect(await value("Prompt Mode", "All Time")).toBe("1");
  expect(await value("Recorded", "All Time")).toBe(formatDuration(stats.total_recording_seconds));
  expect(await value("Longest Entry", "Patterns")).toBe("5 words");
  expect(await value("Busiest Day", "Patterns")).toBe(stats.busiest_day);
  expect(await value("Member Since", "Patterns")).toBe(formatCalendarDate(stats.first_transcription_date!, "en-US"));
  expect(await page.getByTestId("daily-bar").count()).toBe(stats.daily_counts.length);
  expect(await page.getByTestId("chart-first").innerText()).toBe(stats.daily_counts[0].date);
  expect(await page.getByTestId("top-tag").allTextContents()).toEqual(stats.top_tags.map((t) => `${t.tag}${t.count}`));
  await saveScreenshot(page, "stats-relay");
});
