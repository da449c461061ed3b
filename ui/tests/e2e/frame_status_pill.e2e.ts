// The main window's frame against the mock bridge: the status pill and level polling.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { MockBridge } from "../support/mock_bridge";
import { sharedBrowser } from "../support/browser";
import { openFrame } from "../support/frame";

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
