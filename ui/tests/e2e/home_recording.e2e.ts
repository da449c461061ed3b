// The Home view's recording feedback against the mock bridge: the level meter,
// the processing indicator, the empty state and its error text.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { MockBridge } from "../support/mock_bridge";
import { saveScreenshot, sharedBrowser } from "../support/browser";
import { openHome } from "../support/home";
import { shortcut, transcription } from "../support/fixtures";
import { PROCESSING_PHRASES, REFINE_PHRASES } from "../../src/lib/processingPhrases";

const browser = sharedBrowser({ beforeAll, afterAll });
const open = openHome(browser);

const barHeights = (page: Page) =>
  page.getByTestId("meter-bar").evaluateAll((bars) => bars.map((b) => parseFloat((b as HTMLElement).style.height)));
const state = (bridge: MockBridge, s: string, extra: Record<string, unknown> = {}) =>
  bridge.emit("recording-state-changed", { state: s, ...extra });

describe("level meter", () => {
  it("follows the level with seven bars and counts the seconds", async () => {
    const bridge = new MockBridge({ get_audio_level: 0.05 });
    const page = await open(bridge, { clock: true });
    await page.getByTestId("empty-state").waitFor();
    await state(bridge, "recording", { mode: "transcribe" });
    await page.getByTestId("level-meter").waitFor();
    expect(await page.getByTestId("meter-bar").count()).toBe(7);
    expect(await page.getByTestId("elapsed").innerText()).toBe("0:00");
    await page.clock.runFor(7000);
    await expect.poll(() => page.getByTestId("elapsed").innerText()).toBe("0:07");
    // Level replies come back in real time: advance the clock until the bars have taken one in.
    const settle = async (test: (heights: number[]) => boolean) => expect.poll(async () => {
      await page.clock.runFor(500);
      return test(await barHeights(page));
    }).toBe(true);
    await settle((h) => h[3] > 45);
    const heights = await barHeights(page);
    // Full level: the middle bar between about 46 and 66 px, the outer ones lower.
    expect(heights[3]).toBeGreaterThan(45);
    expect(heights[3]).toBeLessThan(66);
    expect(heights[0]).toBeLessThan(heights[3]);
    expect(await page.getByTestId("meter-bar").nth(3).evaluate((b) => getComputedStyle(b).backgroundColor)).toBe("rgb(239, 68, 68)");
    await saveScreenshot(page, "home-recording");

    // Silence: the bars sink to 8 px.
    bridge.answer("get_audio_level", 0);
    await settle((h) => h.every((x) => x < 8.01));
  });

  it("restarts its time when the view is chosen again during a recording", async () => {
    const bridge = new MockBridge();
    const page = await open(bridge, { clock: true });
    await state(bridge, "recording", { mode: "transcribe" });
    await page.clock.runFor(5000);
    await expect.poll(() => page.getByTestId("elapsed").innerText()).toBe("0:05");
    await page.getByTestId("nav-settings").click();
    expect(await page.getByTestId("level-meter").count()).toBe(0);
    await expect.poll(() => page.getByTestId("status-pill").innerText()).toBe("Recording...");
    await page.getByTestId("nav-home").click();
    await expect.poll(() => page.getByTestId("elapsed").innerText()).toBe("0:00");
  });
});

describe("processing indicator", () => {
  it.each([
    ["transcribe", PROCESSING_PHRASES],
    ["prompt_refine", REFINE_PHRASES],
  ] as const)("%s: a phrase of its list that changes every 1.4 s, dots counting every 400 ms", async (mode, list) => {
    const bridge = new MockBridge();
    const page = await open(bridge, { clock: true });
    await state(bridge, "recording", { mode });
    await state(bridge, "processing", { mode });
    const phrase = page.getByTestId("phrase");
    const dots = page.getByTestId("dots");
    await expect.poll(() => page.getByTestId("processing-indicator").getAttribute("data-mode")).toBe(mode);
    const first = await phrase.innerText();
    expect(list).toContain(first);
    const seen = [await dots.textContent()];
    for (let i = 0; i < 3; i++) {
      await page.clock.runFor(400);
      seen.push(await dots.textContent());
    }
    expect(seen).toEqual(["", ".", "..", "..."]);
    // At 1.4 s the phrase fades out; 200 ms later another one of the list fades in.
    await page.clock.runFor(200);
    await expect.poll(() => phrase.evaluate((e) => getComputedStyle(e).opacity)).toBe("0");
    expect(await phrase.textContent()).toBe(first);
    await page.clock.runFor(200);
    await expect.poll(() => phrase.textContent()).not.toBe(first);
    expect(list).toContain(await phrase.textContent());
    expect(await dots.textContent()).toBe("");
    await expect.poll(() => phrase.evaluate((e) => getComputedStyle(e).opacity)).not.toBe("0");
    if (mode === "transcribe") await saveScreenshot(page, "home-processing");
  });

  it("ends with the success and shows the new entry", async () => {
    const bridge = new MockBridge();
    const page = await open(bridge, { clock: true });
    await state(bridge, "processing", { mode: "transcribe" });
    await page.getByTestId("processing-indicator").waitFor();
    await state(bridge, "success", { entry: { id: "e", text: "Hello there.", timestamp: 1_700_000_000_500, duration: 800 } });
    await expect.poll(() => page.getByTestId("entry-text").allInnerTexts()).toEqual(["Hello there."]);
    expect(await page.getByTestId("processing-indicator").count()).toBe(0);
  });
});

describe("empty state", () => {
  it.each([
    ["no shortcut", [], "Hold F6 to record"],
    ["§", [shortcut(1, "§")], "Hold § to record"],
    ["Cmd+Shift+K, then F6", [shortcut(1, "Cmd+Shift+K"), shortcut(2, "F6")], "Hold Super+Shift+K to record"],
    ["Alt+Ctrl+D", [shortcut(1, "Alt+Ctrl+D")], "Hold Ctrl+Alt+D to record"],
  ])("%s", async (_name, shortcuts, hint) => {
    const bridge = new MockBridge({ get_shortcuts: shortcuts });
    const page = await open(bridge);
    await expect.poll(() => page.getByTestId("empty-hint").innerText()).toBe(hint);
    expect(await page.getByTestId("empty-state").innerText()).toContain("No transcriptions yet");
    expect(await page.getByTestId("clear-menu").count()).toBe(0);
  });

  it("shows an error under the empty state only, until the next state", async () => {
    const bridge = new MockBridge();
    const page = await open(bridge);
    await page.getByTestId("empty-state").waitFor();
    await state(bridge, "error", { error: "No speech detected" });
    await expect.poll(() => page.getByTestId("home-error").innerText()).toBe("No speech detected");
    await saveScreenshot(page, "home-empty-error");
    await state(bridge, "idle");
    await expect.poll(() => page.getByTestId("home-error").count()).toBe(0);
  });

  it("keeps the list and shows no error text when there is history", async () => {
    const bridge = new MockBridge({ get_transcription_history: [transcription("a", "kept")] });
    const page = await open(bridge);
    await page.getByTestId("history-entry").waitFor();
    await state(bridge, "error", { error: "Recording not started" });
    await expect.poll(() => page.getByTestId("status-pill").innerText()).toBe("Error");
    expect(await page.getByTestId("entry-text").allInnerTexts()).toEqual(["kept"]);
    expect(await page.getByTestId("home-error").count()).toBe(0);
  });
});
