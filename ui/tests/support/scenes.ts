// Every view and dialog of the main window in the states a person meets them,
// driven through the mock bridge: one run over a set-up machine with data and
// one over a first launch. Used by the contrast test and the contact sheet.
import type { Page } from "playwright-core";
import type { UsageStats } from "../../src/shell";
import { fail, MockBridge, NEVER, type AnswerTable } from "./mock_bridge";
import { prompt, shortcut, transcription, word } from "./fixtures";

export const THEMES = ["system", "light", "cream", "ocean", "tokyo", "dark", "dracula", "mocha", "synthwave", "sunset"] as const;
export type Theme = (typeof THEMES)[number];

export interface SceneContext {
  page: Page;
  bridge: MockBridge;
}

export interface Scene {
  name: string;
  /** Brings the page into the scene's state (from the state the previous scene left). */
  enter: (c: SceneContext) => Promise<void>;
  /** What a person reads in this state (a CSS selector); the whole page when omitted. */
  root?: string;
  /** Shown on the contact sheet. */
  sheet?: boolean;
}

const HOUR = 3_600_000;
const now = Date.now();

const STATS: UsageStats = {
  total_transcriptions: 1234, transcribe_count: 1200, prompt_refine_count: 34, total_prompts: 3, total_words: 98765,
  total_characters: 500000, total_recording_seconds: 3725, average_words_per_transcription: 12.5,
  longest_transcription_words: 420, busiest_day: "Wednesday", busiest_day_count: 321, busiest_hour: 13,
  busiest_hour_count: 98, current_streak_days: 1, longest_streak_days: 12, first_transcription_date: "2025-12-14",
  transcriptions_today: 12, transcriptions_this_week: 40, words_today: 1234,
  daily_counts: Array.from({ length: 30 }, (_, i) => ({ date: `2026-01-${String(i + 1).padStart(2, "0")}`, count: (i * 7) % 11 })),
  top_tags: [{ tag: "work", count: 12 }, { tag: "email", count: 3 }, { tag: "ideas", count: 2 }],
};

/** A machine that has been used for a while: models present, data in every view, a cloud provider. */
export const USED_MACHINE: AnswerTable = {
  get_transcription_history: [
    transcription("h1", "Send the quarterly numbers to Dana before the meeting tomorrow.", { timestamp: now - HOUR }),
    transcription("h2", "Remember to water the plants.", { timestamp: now - 2 * HOUR }),
    transcription("h3", "The build passes again after the cache fix.", { timestamp: now - 30 * HOUR }),
  ],
  get_prompts: [
    prompt(1, "Review this pull request", { pinned: true, tags: "[\"work\",\"code\"]", content: "Review this pull request for naming and tests" }),
    prompt(2, "Summarise", { tags: "[\"email\"]", content: "Summarise the thread in three bullet points" }),
    prompt(3, "Plain", { content: "Rewrite this more plainly" }),
  ],
  get_vocabulary: [word(1, "Kubernetes"), word(2, "Quirn"), word(3, "whisper.cpp"), word(4, "Dana")],
  get_shortcuts: [shortcut(1, "F6"), shortcut(2, "Cmd+Shift+K", "prompt_refine")],
  get_sound_options: [{ id: "soft-pop", label: "Soft Pop" }, { id: "gentle-alert", label: "Gentle Alert" }, { id: "keyboard-close", label: "Keyboard Close" }],
  get_llm_provider_config: { provider: "anthropic", model: "claude-sonnet-4-6", has_key: true },
  get_user_profile: "Writes short, direct sentences.",
  get_usage_stats: STATS,
  "plugin:updater|check": { rid: 1, available: true, currentVersion: "1.0.3", version: "1.0.4" },
  update_prompt: true,
  add_shortcut: fail("Must include Cmd, Ctrl, Alt, or Shift"),
  test_llm_connection: fail("API error 401: invalid x-api-key"),
  open_microphone_settings: null,
  get_audio_level: 0.01,
};

/** The first launch: nothing downloaded, no data, onboarding not done, microphone not yet granted. */
export const FIRST_LAUNCH: AnswerTable = {
  is_model_downloaded: false,
  is_llm_model_downloaded: false,
  get_llm_model_size: "~491MB",
  get_shortcuts: [shortcut(1, "F6")],
  get_vocabulary: fail("Database error: disk I/O error"),
  get_usage_stats: fail("Database error: disk I/O error"),
  "plugin:macos-permissions|check_microphone_permission": false,
  "plugin:macos-permissions|check_accessibility_permission": false,
  download_model: NEVER,
  download_llm_model: NEVER,
};

const nav = (view: string) => async ({ page }: SceneContext) => {
  await page.getByTestId(`nav-${view}`).click();
  await page.getByTestId(`view-${view}`).waitFor();
};
const pill = async (c: SceneContext, payload: Record<string, unknown>, text: string) => {
  await c.bridge.emit("recording-state-changed", payload);
  await c.page.getByTestId("status-pill").filter({ hasText: text }).waitFor();
};
const settle = (page: Page) => page.evaluate(() => document.fonts.ready.then(() => new Promise((r) => setTimeout(r, 50))));

export const USED_SCENES: Scene[] = [
  { name: "home", sheet: true, enter: async ({ page }) => { await page.getByTestId("history-entry").first().waitFor(); } },
  { name: "pill-recording", root: "[data-testid=header]", enter: (c) => pill(c, { state: "recording", mode: "transcribe" }, "Recording...") },
  { name: "home-recording", sheet: true, enter: async ({ page }) => { await page.getByTestId("level-meter").waitFor(); } },
  { name: "pill-recording-prompt", root: "[data-testid=header]", enter: (c) => pill(c, { state: "recording", mode: "prompt_refine" }, "Recording prompt...") },
  { name: "home-processing-prompt", enter: (c) => pill(c, { state: "processing", mode: "prompt_refine" }, "Refining prompt...") },
  { name: "home-processing", enter: (c) => pill(c, { state: "processing", mode: "transcribe" }, "Cleaning up...") },
  { name: "pill-done", root: "[data-testid=header]", enter: (c) => pill(c, { state: "success" }, "Done") },
  { name: "pill-error", root: "[data-testid=header]", enter: (c) => pill(c, { state: "error", error: "No speech detected" }, "Error") },
  { name: "pill-ready", root: "[data-testid=header]", enter: (c) => pill(c, { state: "idle" }, "Ready") },
  {
    name: "clear-dialog", root: "[data-testid=clear-dialog]", sheet: true,
    enter: async ({ page }) => {
      await page.getByTestId("clear-menu").selectOption("hour");
      await page.getByTestId("clear-dialog").waitFor();
    },
  },
  {
    name: "prompt-bank", sheet: true,
    enter: async (c) => {
      await c.page.getByRole("button", { name: "Cancel" }).click();
      await nav("prompt-bank")(c);
      await c.page.getByTestId("prompt-row").first().hover();
    },
  },
  {
    name: "prompt-new", enter: async ({ page }) => {
      await page.getByTestId("prompt-new").click();
      await page.getByTestId("prompt-new-editor").waitFor();
      await page.getByTestId("prompt-new-editor").getByTestId("tag-field").fill("w");
      await page.getByTestId("tag-suggestions").waitFor();
    },
  },
  {
    name: "prompt-edit", enter: async ({ page }) => {
      await page.getByTestId("prompt-row").first().click();
      await page.getByTestId("prompt-editor").waitFor();
    },
  },
  {
    name: "prompt-no-match", enter: async ({ page }) => {
      await page.getByRole("button", { name: "Cancel" }).click();
      await page.getByTestId("prompt-done").click();
      await page.getByTestId("prompt-search").fill("zzz");
      await page.getByTestId("prompt-empty").waitFor();
    },
  },
  {
    name: "shortcuts", sheet: true,
    enter: async (c) => {
      await c.page.getByTestId("prompt-search").fill("");
      await nav("shortcuts")(c);
      await c.page.getByTestId("shortcut-card").first().hover();
    },
  },
  {
    name: "capture-dialog", root: "[data-testid=capture-dialog]", sheet: true,
    enter: async ({ page }) => {
      await page.getByTestId("add-shortcut").click();
      await page.keyboard.press("k");
      await page.getByTestId("capture-error").waitFor();
    },
  },
  {
    name: "vocabulary", sheet: true,
    enter: async (c) => {
      await c.page.getByTestId("capture-dialog").getByRole("button", { name: "Cancel" }).click();
      await nav("vocabulary")(c);
    },
  },
  { name: "stats", sheet: true, enter: async (c) => { await nav("stats")(c); await c.page.getByTestId("stats").waitFor(); } },
  {
    name: "settings", sheet: true,
    enter: async (c) => {
      await nav("settings")(c);
      await c.page.getByTestId("key-saved").waitFor();
      await c.page.getByTestId("language").selectOption("de");
    },
  },
  {
    name: "settings-failures", enter: async ({ page, bridge }) => {
      bridge.answer("plugin:macos-permissions|check_accessibility_permission", false);
      await page.getByTestId("permission-accessibility-required").waitFor();
      await page.getByTestId("provider-test").click();
      await page.getByTestId("provider-error").waitFor();
    },
  },
  {
    name: "settings-connected", enter: async ({ page, bridge }) => {
      bridge.answer("test_llm_connection", "ok");
      await page.getByTestId("provider-test").click();
      await page.getByTestId("provider-connected").waitFor();
    },
  },
  {
    name: "confirm-cleanup", root: "[data-testid=confirm-dialog]", sheet: true,
    enter: async ({ page }) => {
      await page.getByRole("switch", { name: "AI Cleanup" }).click();
      await page.getByTestId("confirm-dialog").waitFor();
    },
  },
  {
    name: "confirm-clipboard", root: "[data-testid=confirm-dialog]",
    enter: async ({ page }) => {
      await page.getByRole("button", { name: "Keep enabled" }).click();
      await page.getByRole("switch", { name: "Clipboard paste" }).click();
      await page.getByTestId("confirm-dialog").waitFor();
    },
  },
  {
    name: "about", root: "[data-testid=about-splash]", sheet: true,
    enter: async ({ page }) => {
      await page.getByRole("button", { name: "Keep enabled" }).click();
      await page.getByTestId("nav-about").click();
      await page.getByTestId("about-splash").waitFor();
    },
  },
  {
    name: "updating", root: "[data-testid=header]",
    enter: async ({ page, bridge }) => {
      await page.getByTestId("about-continue").click();
      await page.getByTestId("about-splash").waitFor({ state: "detached" });
      bridge.answer("plugin:updater|check", NEVER);
      await page.getByTestId("update-button").click();
      await page.getByTestId("update-button").filter({ hasText: "Updating..." }).waitFor();
    },
  },
];

export const FIRST_LAUNCH_SCENES: Scene[] = [
  { name: "splash", root: "[data-testid=about-splash]", enter: async ({ page }) => { await page.getByTestId("about-splash").waitFor(); } },
  {
    name: "onboarding-microphone", root: "[data-testid=onboarding]", sheet: true,
    enter: async ({ page }) => {
      await page.getByTestId("about-continue").click();
      await page.getByTestId("about-splash").waitFor({ state: "detached" });
      await page.locator("[data-step=microphone]").waitFor();
    },
  },
  {
    name: "onboarding-accessibility", root: "[data-testid=onboarding]",
    enter: async ({ page, bridge }) => {
      bridge.answer("plugin:macos-permissions|check_microphone_permission", true);
      await page.locator("[data-step=accessibility]").waitFor();
    },
  },
  {
    name: "onboarding-done", root: "[data-testid=onboarding]",
    enter: async ({ page, bridge }) => {
      bridge.answer("plugin:macos-permissions|check_accessibility_permission", true);
      await page.locator("[data-step=done]").waitFor();
    },
  },
  {
    name: "first-home", sheet: true,
    enter: async ({ page }) => {
      await page.getByRole("button", { name: "Get started" }).click();
      await page.getByTestId("onboarding").waitFor({ state: "detached" });
    },
  },
  {
    name: "first-home-error", enter: async (c) => {
      await pill(c, { state: "error", error: "Microphone not available: no input device" }, "Error");
      await c.page.getByTestId("home-error").waitFor();
    },
  },
  { name: "first-prompt-bank", enter: nav("prompt-bank") },
  { name: "first-vocabulary", enter: nav("vocabulary") },
  { name: "first-stats", enter: async (c) => { await nav("stats")(c); await c.page.getByText("Could not load stats").waitFor(); } },
  {
    name: "downloading", enter: async ({ page, bridge }) => {
      await page.getByTestId("model-block").click();
      await page.getByTestId("model-block").filter({ hasText: "Downloading Whisper..." }).waitFor();
      await page.getByTestId("llm-download").click();
      await bridge.emit("llm-model-download-progress", { percentage: 42 });
      await page.getByTestId("llm-progress").waitFor();
    },
  },
];

export const RUNS = [
  { name: "used", answers: USED_MACHINE, scenes: USED_SCENES, onboarded: true, splash: false },
  { name: "first", answers: FIRST_LAUNCH, scenes: FIRST_LAUNCH_SCENES, onboarded: false, splash: true },
] as const;

/** Runs the scenes in order, calling `visit` in each scene's state. */
export async function walkScenes(c: SceneContext, scenes: readonly Scene[], visit: (scene: Scene) => Promise<void>) {
  for (const scene of scenes) {
    try {
      await scene.enter(c);
    } catch (e) {
      throw new Error(`entering scene ${scene.name}: ${e instanceof Error ? e.message : String(e)}`);
    }
    await settle(c.page);
    await visit(scene);
  }
}
