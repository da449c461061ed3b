// The main window's frame against the mock bridge: the pushes and loads at mount.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { MockBridge } from "../support/mock_bridge";
import { sharedBrowser } from "../support/browser";
import { openFrame } from "../support/frame";

const browser = sharedBrowser({ beforeAll, afterAll });
const open = openFrame(browser);

describe("mount", () => {
  it("pushes the stored recording, sound and device settings with their exact arguments, in order", async () => {
    const bridge = new MockBridge();
    await open(bridge, {
      settings: {
        selectedDevice: "USB Mic", useClipboardFallback: false, llmPreset: "code", llmLocale: "uk",
        whisperLanguage: "auto", startSound: "chime", startSoundEnabled: false, processingVolume: 0.25,
      },
    });
    await bridge.waitForCall("set_audio_device");
    expect(bridge.callsOf("configure_recording")).toEqual([{
      useClipboardFallback: false, useLlmCleanup: true, llmPreset: "code", llmLocale: "uk", whisperLanguage: "auto",
    }]);
    expect(bridge.callsOf("set_sound_config")).toEqual([{
      startSound: "chime", startEnabled: false, startVolume: 0.6,
      successSound: "gentle-alert", successEnabled: true, successVolume: 0.3,
      processingSound: "keyboard-close", processingEnabled: false, processingVolume: 0.25,
    }]);
    expect(bridge.callsOf("set_audio_device")).toEqual([{ deviceName: "USB Mic" }]);
    const order = bridge.commands();
    expect(order[0]).toBe("configure_recording");
    expect(order.indexOf("set_sound_config")).toBeLessThan(order.indexOf("set_audio_device"));
  });

  it("sends null for the system default device and the defaults when nothing is stored", async () => {
    const bridge = new MockBridge();
    await open(bridge);
    await bridge.waitForCall("set_audio_device");
    expect(bridge.callsOf("set_audio_device")).toEqual([{ deviceName: null }]);
    expect(bridge.callsOf("configure_recording")[0]).toEqual({
      useClipboardFallback: true, useLlmCleanup: true, llmPreset: "general", llmLocale: "us", whisperLanguage: "en",
    });
  });

  it("loads the lists at start-up, one after the other", async () => {
    const bridge = new MockBridge();
    await open(bridge);
    await bridge.waitForCall("get_shortcut_problems");
    const loads = bridge.commands().filter((c) => c.startsWith("is_") || c.startsWith("get_"));
    expect(loads).toEqual([
      "is_model_downloaded", "get_shortcuts", "is_llm_model_downloaded", "get_llm_model_size",
      "get_database_notice", "get_transcription_history", "get_vocabulary", "get_prompts",
      "get_sound_options", "get_sound_options", "get_sound_options", "get_llm_provider_config",
      "get_shortcut_problems", // once the shortcuts are registered
    ]);
    expect(bridge.callsOf("get_sound_options").map((a) => a.category)).toEqual(["start", "success", "processing"]);
  });
});
