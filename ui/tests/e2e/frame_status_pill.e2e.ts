// The main window's frame against the mock bridge: the status pill and level polling.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { MockBridge } from "../support/mock_bridge";
import { saveScreenshot, sharedBrowser } from "../support/browser";
import { openFrame } from "../support/frame";
import { transcription } from "../support/fixtures";

const browser = sharedBrowser({ beforeAll, afterAll });
const open = openFrame(browser);

describe("StatusPill", () => {
  it.each([
    ["recording", "transcribe", "Recording..."],
    ["recording", "prompt_refine", "Recording prompt..."],
    ["processing", "transcribe", "Cleaning up..."],
    ["processing", "prompt_refine", "Refining prompt..."],
    ["success", "transcribe", "Done"],
    ["error", "transcribe", "Error"],
    ["idle", "transcribe", "Ready"],
    ["something-new", "transcribe", "Ready"],
  ])("shows %s in mode %s as %s", async (state, mode, text) => {
    const bridge = new MockBridge();
    const page = await open(bridge);
    await expect.poll(() => page.getByTestId("status-pill").innerText()).toBe("Ready");
    await bridge.emit("recording-state-changed", { state, mode });
    await expect.poll(() => page.getByTestId("status-pill").innerText()).toBe(text);
  });

  it("carries the failure's text while it reads Error, as tooltip and accessible name, and drops it after", async () => {
    const bridge = new MockBridge({ get_transcription_history: [transcription("a", "an earlier dictation")] });
    const page = await open(bridge);
    const pill = page.getByTestId("status-pill");
    await page.getByTestId("entry-text").waitFor();
    const failure = "Transcription failed: Whisper model not found";
    await bridge.emit("recording-state-changed", { state: "error", mode: "transcribe", error: failure });
    await expect.poll(() => pill.innerText()).toBe("Error");
    expect(await pill.getAttribute("title")).toBe(failure);
    expect(await page.getByRole("status", { name: `Error: ${failure}` }).count()).toBe(1);
    await pill.hover();
    await saveScreenshot(page, "status-pill-error-text");
    await bridge.emit("recording-state-changed", { state: "idle" });
    await expect.poll(() => pill.innerText()).toBe("Ready");
    expect(await pill.getAttribute("title")).toBeNull();
    expect(await pill.getAttribute("aria-label")).toBeNull();
  });

  it("keeps the last mode for an event without one", async () => {
    const bridge = new MockBridge();
    const page = await open(bridge);
    await bridge.emit("recording-state-changed", { state: "recording", mode: "prompt_refine" });
    await bridge.emit("recording-state-changed", { state: "processing" });
    await expect.poll(() => page.getByTestId("status-pill").innerText()).toBe("Refining prompt...");
  });

  it("polls the level every 100 ms from recording until processing, never twice at once", async () => {
    const bridge = new MockBridge({ get_audio_level: 0.5 });
    const page = await open(bridge, { clock: true });
    await bridge.emit("recording-state-changed", { state: "recording", mode: "transcribe" });
    await bridge.emit("recording-state-changed", { state: "recording", mode: "transcribe" });
    await page.clock.runFor(1000);
    await expect.poll(() => bridge.callsOf("get_audio_level").length).toBe(10);
    await bridge.emit("recording-state-changed", { state: "processing" });
    await page.clock.runFor(1000);
    expect(bridge.callsOf("get_audio_level").length).toBe(10);
  });
});
