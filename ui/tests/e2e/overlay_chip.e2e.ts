// The overlay chip against the mock bridge, on a fake clock: what it draws in each state, its
// timer, the level poll (only while recording), phrases, themes and opacity, and that leaving a
// recording ends every timer and display-frame callback.
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fail, MockBridge, type AnswerTable } from "../support/mock_bridge";
import { ARTIFACTS_DIR, openPage, OVERLAY_WINDOW, saveScreenshot, sharedBrowser, type OpenedPage } from "../support/browser";
import { countStorageWrites } from "../support/frame";
import { Relay } from "../support/relay";
import { CHIP_THEMES, CHIP_THEME_IDS } from "../../src/lib/chipThemes";
import { PROCESSING_PHRASES, REFINE_PHRASES } from "../../src/lib/processingPhrases";

const browser = sharedBrowser({ beforeAll, afterAll });
let opened: OpenedPage | undefined;
afterEach(async () => {
  await opened?.close();
  opened = undefined;
});

/** Opens the overlay page on a fake clock with only `answers` known to the bridge. */
async function openOverlay(answers: AnswerTable = { get_audio_level: 0 }, settings?: Record<string, unknown> | string) {
  const bridge = new MockBridge(answers, {});
  await opened?.close();
  opened = await openPage(browser(), { bridge, window: OVERLAY_WINDOW, clock: true, settings });
  const page = opened.page;
  await page.getByTestId("overlay-chip").waitFor({ state: "attached" });
  await trackTimers(page);
  const emit = async (state: string, mode?: string) => {
    await bridge.emit("recording-state-changed", mode === undefined ? { state } : { state, mode });
    await expect.poll(() => page.getByTestId("overlay-chip").getAttribute("data-state")).toBe(state);
  };
  return { page, bridge, emit };
}

/** Counts the page's live intervals, timeouts and animation frames from now on. */
async function trackTimers(page: Page) {
  await page.evaluate(() => {
    const live = { interval: new Set<unknown>(), timeout: new Set<unknown>(), frame: new Set<unknown>() };
    (window as unknown as { __live: typeof live }).__live = live;
    const w = window as unknown as Record<string, (...a: unknown[]) => unknown>;
    const { setInterval: si, clearInterval: ci, setTimeout: st, clearTimeout: ct } = w;
    const { requestAnimationFrame: raf, cancelAnimationFrame: caf } = w;
    w.setInterval = (...a) => { const id = si(...a); live.interval.add(id); return id; };
    w.clearInterval = (id) => { live.interval.delete(id); return ci(id); };
    w.setTimeout = (fn, ...a) => {
      const id = st((...b: unknown[]) => { live.timeout.delete(id); (fn as (...c: unknown[]) => void)(...b); }, ...a);
      live.timeout.add(id);
      return id;
    };
    w.clearTimeout = (id) => { live.timeout.delete(id); return ct(id); };
    w.requestAnimationFrame = (fn) => {
      const id = raf((t: number) => { live.frame.delete(id); (fn as (t: number) => void)(t); });
      live.frame.add(id);
      return id;
    };
    w.cancelAnimationFrame = (id) => { live.frame.delete(id); return caf(id); };
  });
}

const liveTimers = (page: Page) => page.evaluate(() => {
  const live = (window as unknown as { __live: Record<string, Set<unknown>> }).__live;
  return { interval: live.interval.size, timeout: live.timeout.size, frame: live.frame.size };
});

const text = (page: Page, id: string) => page.getByTestId(id).innerText();
const style = (page: Page, id: string, property: string) =>
  page.getByTestId(id).first().evaluate((el, p) => getComputedStyle(el).getPropertyValue(p), property);
const barHeights = (page: Page) =>
  page.getByTestId("chip-bar").evaluateAll((bars) => bars.map((b) => b.getBoundingClientRect().height));
const rgb = (hex: string) => `rgb(${[1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)).join(", ")})`;

describe("overlay page", () => {
  it("draws nothing until a recording, on a transparent page, and asks nothing", async () => {
    const { page, bridge, emit } = await openOverlay();
    expect(await page.title()).toBe("Quirn Overlay");
    for (const selector of ["html", "body", "#overlay-root"]) {
      expect(await page.locator(selector).evaluate((el) => getComputedStyle(el).backgroundColor)).toBe("rgba(0, 0, 0, 0)");
    }
    await page.clock.runFor(5000);
    expect(await page.getByTestId("chip").count()).toBe(0);
    for (const state of ["success", "error", "idle"]) {
      await emit(state);
      await page.clock.runFor(1000);
      expect(await page.getByTestId("chip").count()).toBe(0);
    }
    expect(bridge.commands()).toEqual([]);
    expect(await liveTimers(page)).toEqual({ interval: 0, timeout: 0, frame: 0 });
  });

  it("never writes local storage, not even settings the main window would migrate", async () => {
    const stored = JSON.stringify({ state: { chipTheme: "ocean", theme: 5 }, version: 3 });
    const { page, emit } = await openOverlay({ get_audio_level: 0.02 }, stored);
    const writes = await countStorageWrites(page);
    await emit("recording", "transcribe");
    await page.clock.runFor(2000);
    await emit("processing");
    await page.clock.runFor(2000);
    await emit("success");
    expect(await writes()).toBe(0);
    expect(await page.evaluate(() => localStorage.getItem("quirn-settings"))).toBe(stored);
  });

  it("times the recording in whole seconds and starts again at 0:00", async () => {
    const { page, emit } = await openOverlay();
    await emit("recording", "transcribe");
    expect(await text(page, "chip-elapsed")).toBe("0:00");
    // A 200 x 36 pill in the middle of the 260 x 80 window.
    expect(await page.getByTestId("chip").boundingBox()).toEqual({ x: 30, y: 22, width: 200, height: 36 });
    await page.clock.runFor(999);
    expect(await text(page, "chip-elapsed")).toBe("0:00");
    await page.clock.runFor(1);
    expect(await text(page, "chip-elapsed")).toBe("0:01");
    await page.clock.runFor(74_000);
    expect(await text(page, "chip-elapsed")).toBe("1:15");
    await emit("processing");
    await emit("success");
    await emit("recording");
    expect(await text(page, "chip-elapsed")).toBe("0:00");
    await page.clock.runFor(7000);
    expect(await text(page, "chip-elapsed")).toBe("0:07");
  });

  it("a repeated recording event neither restarts the time nor adds a poll", async () => {
    const { page, bridge, emit } = await openOverlay();
    await emit("recording");
    await page.clock.runFor(3000);
    await emit("recording");
    await page.clock.runFor(1000);
    expect(await text(page, "chip-elapsed")).toBe("0:04");
    await bridge.waitForCall("get_audio_level", 40);
    await page.clock.runFor(0);
    expect(bridge.callsOf("get_audio_level")).toHaveLength(40);
  });

  it.each(["processing", "success", "error", "idle"])(
    "polls the level ten times a second while recording; leaving for %s ends every timer and frame",
    async (exit) => {
      const { page, bridge, emit } = await openOverlay();
      await emit("recording", "transcribe");
      await page.clock.runFor(1000);
      await bridge.waitForCall("get_audio_level", 10);
      expect(bridge.callsOf("get_audio_level")).toEqual(Array(10).fill({}));
      await page.clock.runFor(2000);
      await bridge.waitForCall("get_audio_level", 30);
      expect((await liveTimers(page)).frame).toBe(1);

      await emit(exit);
      await page.clock.runFor(5000);
      expect(bridge.callsOf("get_audio_level")).toHaveLength(30);
      // Processing keeps only its phrase's two timers (and a fade in flight); nothing else is left.
      const live = await liveTimers(page);
      expect(live.frame).toBe(0);
      expect(live.interval).toBe(exit === "processing" ? 2 : 0);
      if (exit === "processing") {
        await emit("idle");
        expect(await liveTimers(page)).toEqual({ interval: 0, timeout: 0, frame: 0 });
        expect(bridge.callsOf("get_audio_level")).toHaveLength(30);
      }
    },
  );

  it("the meter follows the level, keeps it through failed polls and settles at 4 px in silence", async () => {
    const { page, bridge, emit } = await openOverlay({ get_audio_level: 0 });
    await emit("recording");
    await page.clock.runFor(2000);
    expect(await barHeights(page)).toEqual([4, 4, 4, 4, 4]);

    bridge.answer("get_audio_level", 0.3);
    const settle = async () => { await page.clock.runFor(200); return barHeights(page); };
    await expect.poll(async () => (await settle())[2]).toBeGreaterThan(18);
    bridge.answer("get_audio_level", fail("no input"));
    const calls = bridge.callsOf("get_audio_level").length;
    await page.clock.runFor(2000);
    await bridge.waitForCall("get_audio_level", calls + 20);
    const loud = await settle();
    expect(loud[2]).toBeGreaterThan(18);
    expect(loud[0]).toBeLessThan(loud[2]); // the outer bars weigh half
    for (const h of loud) expect(h).toBeLessThanOrEqual(25.3);

    bridge.answer("get_audio_level", 0);
    await expect.poll(async () => settle()).toEqual([4, 4, 4, 4, 4]);

    // A new recording's meter starts from the least height.
    bridge.answer("get_audio_level", 0.3);
    await emit("processing");
    await emit("recording");
    expect(await barHeights(page)).toEqual([4, 4, 4, 4, 4]);
  });

  it("processing shows a spinner and a phrase that changes every 1.4 s behind a fade, with stepping dots", async () => {
    const { page, emit } = await openOverlay();
    await emit("recording", "transcribe");
    await emit("processing");
    expect(await page.getByTestId("chip-spinner").count()).toBe(1);
    expect(await page.getByTestId("chip-elapsed").count()).toBe(0);
    const first = await text(page, "chip-phrase");
    expect(PROCESSING_PHRASES).toContain(first);
    expect(await text(page, "chip-dots")).toBe("");
    await page.clock.runFor(400);
    expect(await text(page, "chip-dots")).toBe(".");
    await page.clock.runFor(800);
    expect(await text(page, "chip-dots")).toBe("...");
    await page.clock.runFor(200); // 1.4 s: fading out
    expect(await page.getByTestId("chip-phrase").evaluate((el) => el.style.opacity)).toBe("0");
    expect(await text(page, "chip-phrase")).toBe(first);
    expect(await text(page, "chip-dots")).toBe("...");
    await page.clock.runFor(200); // 1.6 s: a different phrase fades in
    expect(await text(page, "chip-dots")).toBe("");
    const second = await text(page, "chip-phrase");
    expect(second).not.toBe(first);
    expect(PROCESSING_PHRASES).toContain(second);
    expect(await page.getByTestId("chip-phrase").evaluate((el) => el.style.opacity)).toBe("1");
    expect(await style(page, "chip", "animation-name")).toBe("siri-glow");
    expect(await style(page, "chip-phrase", "color")).toBe("rgba(255, 255, 255, 0.6)");
  });

  it("a refine recording keeps its mode into processing: red glow, red spinner, refine phrases", async () => {
    const { page, emit } = await openOverlay();
    await emit("recording", "prompt_refine");
    expect(await style(page, "chip", "animation-name")).toBe("recording-breathe");
    await emit("processing");
    expect(await style(page, "chip", "animation-name")).toBe("siri-glow-red");
    const spinner = page.getByTestId("chip-spinner").locator("span");
    expect(await spinner.evaluate((el) => getComputedStyle(el).borderTopColor)).toBe("rgb(239, 68, 68)");
    expect(await spinner.evaluate((el) => getComputedStyle(el).borderRightColor)).toBe("rgba(239, 68, 68, 0.4)");
    expect(await style(page, "chip-phrase", "color")).toBe("rgb(248, 113, 113)");
    for (let i = 0; i < 5; i++) {
      expect(REFINE_PHRASES).toContain(await text(page, "chip-phrase"));
      await page.clock.runFor(1400);
    }
    // A later dictation without a mode keeps the last one received.
    await emit("idle");
    await emit("recording");
    await emit("processing");
    expect(await style(page, "chip", "animation-name")).toBe("siri-glow-red");
    await emit("recording", "transcribe");
    await emit("processing");
    expect(PROCESSING_PHRASES).toContain(await text(page, "chip-phrase"));
  });

  it.each([
    ["nothing stored", undefined, "midnight", "0.9"],
    ["a named theme and opacity", { chipTheme: "ocean", chipOpacity: 0.5 }, "ocean", "0.5"],
    ["an unknown theme", { chipTheme: "neon", chipOpacity: 1 }, "midnight", "1"],
    ["opacity stored as text", { chipTheme: "lemon", chipOpacity: "0.5" }, "lemon", "0.9"],
    ["settings that are not JSON", "{broken", "midnight", "0.9"],
  ])("%s", async (_name, settings, themeId, opacity) => {
    const { page, emit } = await openOverlay(undefined, settings);
    const theme = CHIP_THEMES[themeId];
    await emit("recording");
    expect(await style(page, "chip", "background-color")).toBe(rgb(theme.bg));
    expect(await style(page, "chip", "opacity")).toBe(opacity);
    expect(await page.getByTestId("chip").locator(".chip-brand").evaluate((el) => getComputedStyle(el).color)).toBe(rgb(theme.brand));
    await emit("processing");
    expect(await style(page, "chip", "background-color")).toBe(rgb(theme.bg));
    expect(await style(page, "chip", "opacity")).toBe(opacity);
  });

  it("a theme changed during a recording shows from the next recording on", async () => {
    const { page, emit } = await openOverlay(undefined, { chipTheme: "lime", chipOpacity: 0.8 });
    await emit("recording");
    await page.evaluate(() => localStorage.setItem("quirn-settings", JSON.stringify({ state: { chipTheme: "berry", chipOpacity: 0.6 }, version: 0 })));
    await page.clock.runFor(3000);
    await emit("processing");
    expect(await style(page, "chip", "background-color")).toBe(rgb(CHIP_THEMES.lime.bg));
    expect(await style(page, "chip", "opacity")).toBe("0.8");
    await emit("idle");
    await emit("recording");
    expect(await style(page, "chip", "background-color")).toBe(rgb(CHIP_THEMES.berry.bg));
    expect(await style(page, "chip", "opacity")).toBe("0.6");
  });

  it("random gives consecutive recordings consecutive themes, wrapping after slate", async () => {
    const { page, emit } = await openOverlay(undefined, { chipTheme: "random" });
    const seen: number[] = [];
    for (let i = 0; i < 10; i++) {
      await emit("recording");
      const bg = await style(page, "chip", "background-color");
      seen.push(CHIP_THEME_IDS.findIndex((id) => rgb(CHIP_THEMES[id].bg) === bg));
      await emit("idle");
    }
    expect(seen[0]).toBeGreaterThanOrEqual(0);
    expect(seen).toEqual(seen.map((_, i) => (seen[0] + i) % 9));
  });
});

/** A mono 16 kHz 16-bit WAV of a 440 Hz tone at a quarter of full scale. */
function toneWav(seconds: number): Buffer {
  const rate = 16000;
  const samples = rate * seconds;
  const wav = Buffer.alloc(44 + samples * 2);
  wav.write("RIFF", 0);
  wav.writeUInt32LE(36 + samples * 2, 4);
  wav.write("WAVEfmt ", 8);
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20); // PCM
  wav.writeUInt16LE(1, 22); // mono
  wav.writeUInt32LE(rate, 24);
  wav.writeUInt32LE(rate * 2, 28);
  wav.writeUInt16LE(2, 32);
  wav.writeUInt16LE(16, 34);
  wav.write("data", 36);
  wav.writeUInt32LE(samples * 2, 40);
  for (let i = 0; i < samples; i++) wav.writeInt16LE(Math.round(8192 * Math.sin((2 * Math.PI * 440 * i) / rate)), 44 + i * 2);
  return wav;
}

describe("overlay against the real backend", () => {
  let relay: Relay | undefined;
  let dir: string | undefined;
  afterEach(async () => {
    await opened?.close();
    opened = undefined;
    await relay?.close();
    relay = undefined;
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  it("follows a real dictation: the input's live level, then nothing once it has ended", async () => {
    dir = mkdtempSync(join(tmpdir(), "quirn-overlay-"));
    writeFileSync(join(dir, "tone.wav"), toneWav(6));
    // A speech model that fails to load ends the dictation in "error" at once, offline.
    writeFileSync(join(dir, "broken.bin"), "not a model");
    relay = new Relay(["--window", "overlay", "--audio-file", join(dir, "tone.wav"), "--speech-model", join(dir, "broken.bin")]);
    opened = await openPage(browser(), { bridge: relay, window: OVERLAY_WINDOW });
    const page = opened.page;
    await page.getByTestId("overlay-chip").waitFor({ state: "attached" });
    await trackTimers(page);
    const chipState = () => page.getByTestId("overlay-chip").getAttribute("data-state");

    await relay.ok("toggle_recording");
    await expect.poll(chipState).toBe("recording");
    // The tone's level (about 0.18) fills the bars.
    await expect.poll(async () => (await barHeights(page))[2]).toBeGreaterThan(18);
    // It counts the seconds (how many have passed by the time a busy machine looks is its own).
    await expect.poll(() => text(page, "chip-elapsed")).toMatch(/^0:0[1-9]$/);

    await relay.ok("toggle_recording");
    await expect.poll(chipState).toBe("error");
    expect(await page.getByTestId("chip").count()).toBe(0);
    expect(await liveTimers(page)).toEqual({ interval: 0, timeout: 0, frame: 0 });
    expect(opened.console.filter((l) => l.startsWith("error") || l.startsWith("pageerror"))).toEqual([]);
  });
});

describe("overlay screenshots", () => {
  type Steps = (emit: (s: string, m?: string) => Promise<void>, page: Page) => Promise<void>;
  /**
   * Saves the page as build/ui-artifacts/NAME.png: on white with the animations stopped, or, with
   * `live`, as the window shows it (transparent around the chip) with the glow animating.
   */
  const shoot = async (name: string, theme: string, steps: Steps, live = false) => {
    const { page, emit } = await openOverlay({ get_audio_level: 0.012 }, { chipTheme: theme });
    await steps(emit, page);
    await page.evaluate(() => document.fonts.ready);
    if (!live) return saveScreenshot(page, name);
    await page.waitForTimeout(700); // real time: the glow's key frames run on the compositor's clock
    mkdirSync(ARTIFACTS_DIR, { recursive: true });
    await page.screenshot({ path: resolve(ARTIFACTS_DIR, `${name}.png`), omitBackground: true });
  };
  const recording: Steps = async (emit, page) => {
    await emit("recording", "transcribe");
    await page.clock.runFor(12_300);
  };
  const processing = (mode: string, ms: number): Steps => async (emit, page) => {
    await emit("recording", mode);
    await emit("processing");
    await page.clock.runFor(ms);
  };

  it("each state", async () => {
    await shoot("overlay-idle", "midnight", async () => {}, true);
    await shoot("overlay-recording-midnight", "midnight", recording);
    await shoot("overlay-processing-midnight", "midnight", processing("transcribe", 300));
    await shoot("overlay-processing-refine", "midnight", processing("prompt_refine", 900));
    await shoot("overlay-processing-longest-phrase", "midnight", async (emit, page) => {
      await page.evaluate(() => { Math.random = () => 2.5 / 18; }); // "Translating brainwaves"
      await processing("transcribe", 1200)(emit, page);
    });
    await shoot("overlay-success", "midnight", async (emit) => {
      await emit("recording");
      await emit("processing");
      await emit("success");
    }, true);
  });

  it("a few themes, and the glow as the window shows it", async () => {
    for (const theme of ["lemon", "ocean", "hotpink"]) await shoot(`overlay-recording-${theme}`, theme, recording);
    await shoot("overlay-processing-lemon", "lemon", processing("transcribe", 1000));
    await shoot("overlay-recording-glow", "midnight", recording, true);
    await shoot("overlay-processing-glow", "electric", processing("transcribe", 600), true);
    await shoot("overlay-processing-refine-glow", "slate", processing("prompt_refine", 600), true);
  });
});
