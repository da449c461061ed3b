// The main window's frame against the mock bridge: mount pushes, status,
// themes, switches and their confirmations, badges, the local-model row.
import { afterEach, beforeAll, afterAll, describe, expect, it } from "vitest";
import { MockBridge, NEVER } from "../support/mock_bridge";
import { openPage, saveScreenshot, sharedBrowser, type OpenOptions, type OpenedPage } from "../support/browser";
import { prompt, shortcut, word } from "../support/fixtures";

const browser = sharedBrowser({ beforeAll, afterAll });
let opened: OpenedPage | undefined;
afterEach(async () => { await opened?.close(); opened = undefined; });

async function open(bridge: MockBridge, options: Partial<OpenOptions> = {}) {
  opened = await openPage(browser(), { bridge, ...options });
  await opened.page.getByTestId("status-pill").waitFor();
  return opened.page;
}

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
    await bridge.waitForCall("get_llm_provider_config");
    const loads = bridge.commands().filter((c) => c.startsWith("is_") || c.startsWith("get_"));
    expect(loads).toEqual([
      "is_model_downloaded", "get_shortcuts", "is_llm_model_downloaded", "get_llm_model_size",
      "get_transcription_history", "get_vocabulary", "get_prompts",
      "get_sound_options", "get_sound_options", "get_sound_options", "get_llm_provider_config",
    ]);
    expect(bridge.callsOf("get_sound_options").map((a) => a.category)).toEqual(["start", "success", "processing"]);
  });
});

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

describe("themes", () => {
  const look = (page: OpenedPage["page"]) => page.evaluate(() => ({
    dark: document.documentElement.classList.contains("dark"),
    palette: document.documentElement.getAttribute("data-theme"),
    body: getComputedStyle(document.body).backgroundColor,
    gray700: getComputedStyle(document.documentElement).getPropertyValue("--color-gray-700").trim(),
  }));

  it.each([
    ["tokyo", "light", { dark: false, palette: "tokyo", body: "rgb(253, 224, 71)" }],
    ["dark", "light", { dark: true, palette: null, body: "rgb(2, 6, 23)", gray700: "#4b5563" }],
    ["dracula", "light", { dark: true, palette: "dracula", body: "rgb(40, 42, 54)", gray700: "#6272a4" }],
    ["light", "dark", { dark: false, palette: null, body: "rgb(255, 255, 255)" }],
    ["neon", "light", { dark: false, palette: null, body: "rgb(255, 255, 255)" }], // unknown: the default, "system"
  ] as const)("%s under an OS in %s", async (theme, colorScheme, expected) => {
    const page = await open(new MockBridge(), { settings: { theme }, colorScheme });
    await expect.poll(() => look(page)).toMatchObject(expected);
  });

  it("follows the OS while the theme is system, and no longer after another choice", async () => {
    const page = await open(new MockBridge(), { colorScheme: "light" });
    await expect.poll(() => look(page)).toMatchObject({ dark: false });
    await page.emulateMedia({ colorScheme: "dark" });
    await expect.poll(() => look(page)).toMatchObject({ dark: true, body: "rgb(2, 6, 23)" });
    await page.emulateMedia({ colorScheme: "light" });
    await expect.poll(() => look(page)).toMatchObject({ dark: false, body: "rgb(255, 255, 255)" });

    await page.evaluate(() => {
      const raw = JSON.parse(localStorage.getItem("quirn-settings") ?? "{\"state\":{}}");
      return raw;
    });
    // Choose "light" the way the Settings view will: through the store, then reload to prove it was stored.
    await setStored(page, { theme: "light" });
    await page.emulateMedia({ colorScheme: "dark" });
    await expect.poll(() => look(page)).toMatchObject({ dark: false });
  });

  it("paints the stored dark theme before the page's scripts run", async () => {
    const page = await open(new MockBridge(), { settings: { theme: "mocha" } });
    // theme-init.js ran from the head: the class is there even with the app's script blocked.
    await page.route("**/assets/*.js", (route) => route.abort());
    await page.reload();
    const early = await page.evaluate(() => ({
      dark: document.documentElement.classList.contains("dark"),
      palette: document.documentElement.getAttribute("data-theme"),
    }));
    expect(early).toEqual({ dark: true, palette: "mocha" });
  });
});

/** Changes stored settings from inside the page and reloads it (the store reads storage at load). */
async function setStored(page: OpenedPage["page"], changes: Record<string, unknown>) {
  await page.evaluate((c) => {
    const raw = JSON.parse(localStorage.getItem("quirn-settings") ?? "null") ?? { state: {}, version: 0 };
    Object.assign(raw.state, c);
    localStorage.setItem("quirn-settings", JSON.stringify(raw));
  }, changes);
  await page.reload();
  await page.getByTestId("status-pill").waitFor();
}

describe("switches", () => {
  it("asks before switching AI Cleanup off; Keep enabled keeps it, Disable anyway pushes the change", async () => {
    const bridge = new MockBridge();
    const page = await open(bridge);
    const cleanup = page.getByRole("switch", { name: "AI Cleanup" });
    await expect.poll(() => cleanup.getAttribute("aria-checked")).toBe("true");

    await cleanup.click();
    const dialog = page.getByRole("dialog");
    await expect.poll(() => dialog.getByRole("heading").innerText()).toBe("Keep AI Cleanup enabled?");
    await saveScreenshot(page, "main-confirm-ai-cleanup");
    await dialog.getByRole("button", { name: "Keep enabled" }).click();
    await expect.poll(() => dialog.count()).toBe(0);
    expect(await cleanup.getAttribute("aria-checked")).toBe("true");
    expect(bridge.callsOf("configure_recording")).toHaveLength(1);

    await cleanup.click();
    await page.getByRole("button", { name: "Disable anyway" }).click();
    await expect.poll(() => cleanup.getAttribute("aria-checked")).toBe("false");
    await expect.poll(() => bridge.callsOf("configure_recording").at(-1)?.useLlmCleanup).toBe(false);

    await cleanup.click(); // on again: no question
    expect(await page.getByRole("dialog").count()).toBe(0);
    await expect.poll(() => bridge.callsOf("configure_recording").at(-1)?.useLlmCleanup).toBe(true);
    expect(await page.evaluate(() => JSON.parse(localStorage.getItem("quirn-settings")!).state.useLlmCleanup)).toBe(true);
  });

  it("asks before switching Clipboard paste off", async () => {
    const bridge = new MockBridge();
    const page = await open(bridge);
    await page.getByRole("switch", { name: "Clipboard paste" }).click();
    await expect.poll(() => page.getByRole("dialog").getByRole("heading").innerText()).toBe("Keep Clipboard paste enabled?");
    expect(await page.getByRole("dialog").innerText()).toContain("paste manually with Ctrl+V");
    await page.getByRole("button", { name: "Disable anyway" }).click();
    await expect.poll(() => bridge.callsOf("configure_recording").at(-1)?.useClipboardFallback).toBe(false);
  });

  it("follows the tray's AI Cleanup toggle without asking", async () => {
    const bridge = new MockBridge();
    const page = await open(bridge);
    await bridge.waitForCall("set_audio_device");
    await bridge.emit("tray-llm-toggle", false);
    await expect.poll(() => page.getByRole("switch", { name: "AI Cleanup" }).getAttribute("aria-checked")).toBe("false");
    expect(await page.getByRole("dialog").count()).toBe(0);
    expect(bridge.callsOf("configure_recording").at(-1)?.useLlmCleanup).toBe(false);
  });
});

describe("local cleanup model row", () => {
  it("offers the download with its size, shows whole percents, then the switch", async () => {
    const bridge = new MockBridge({ is_llm_model_downloaded: false, download_llm_model: NEVER });
    const page = await open(bridge);
    const download = page.getByTestId("llm-download");
    await expect.poll(() => download.innerText()).toBe("Download (~368MB)");
    await download.click();
    await bridge.waitForCall("download_llm_model");
    await bridge.emit("llm-model-download-progress", { downloaded: 421, total: 1000, percentage: 42.1 });
    await expect.poll(() => page.getByTestId("llm-progress").innerText()).toBe("42%");
    await bridge.emit("llm-model-download-progress", { downloaded: 1000, total: 1000, percentage: 100 });
    await expect.poll(() => page.getByRole("switch", { name: "AI Cleanup" }).count()).toBe(1);
  });

  it("returns to the button after a failed download, logging it", async () => {
    const bridge = new MockBridge({ is_llm_model_downloaded: false, download_llm_model: () => { throw new Error("disk full"); } });
    const page = await open(bridge);
    await page.getByTestId("llm-download").click();
    await bridge.waitForCall("download_llm_model");
    await expect.poll(() => opened!.console.some((l) => l.includes("Failed to download LLM:"))).toBe(true);
    await expect.poll(() => page.getByTestId("llm-download").count()).toBe(1);
  });

  it("reads Download () before the size is known", async () => {
    const bridge = new MockBridge({ is_llm_model_downloaded: false, get_llm_model_size: NEVER });
    const page = await open(bridge);
    await expect.poll(() => page.getByTestId("llm-download").innerText()).toBe("Download ()");
  });
});

describe("sidebar", () => {
  const badge = (page: OpenedPage["page"], view: string) => page.getByTestId(`nav-${view}`).getByTestId("badge");

  it("shows counts, the first shortcut and the provider state", async () => {
    const bridge = new MockBridge({
      get_prompts: [prompt(1, "a"), prompt(2, "b"), prompt(3, "c")],
      get_vocabulary: [word(1, "Quirn")],
      get_shortcuts: [shortcut(1, "Cmd+Shift+K"), shortcut(2, "F6")],
      get_llm_provider_config: { provider: "openai", model: "gpt-4o-mini", has_key: false },
    });
    const page = await open(bridge);
    await expect.poll(() => badge(page, "prompt-bank").innerText()).toBe("3");
    await expect.poll(() => badge(page, "vocabulary").innerText()).toBe("1");
    await expect.poll(() => badge(page, "shortcuts").innerText()).toBe("⌘⇧K");
    await expect.poll(() => badge(page, "settings").innerText()).toBe("No key");
    await saveScreenshot(page, "main-frame-badges");
  });

  it("shows no count badge for empty lists and nothing for the local provider", async () => {
    const page = await open(new MockBridge({ get_shortcuts: [] }));
    await page.waitForTimeout(100);
    expect(await badge(page, "prompt-bank").count()).toBe(0);
    expect(await badge(page, "vocabulary").count()).toBe(0);
    expect(await badge(page, "settings").count()).toBe(0);
    expect(await badge(page, "shortcuts").innerText()).toBe("");
  });

  it("switches views; the first opening of Settings loads the profile and provider once", async () => {
    const bridge = new MockBridge({ get_user_profile: "Writes short sentences." });
    const page = await open(bridge);
    await bridge.waitForCall("get_llm_provider_config");
    for (const [view, title] of [["prompt-bank", "Prompt Bank"], ["vocabulary", "Custom Vocabulary"], ["settings", "Settings"], ["home", "Home"]]) {
      await page.getByTestId(`nav-${view}`).click();
      await expect.poll(() => page.getByTestId("view-title").innerText()).toBe(title);
    }
    await page.getByTestId("nav-settings").click();
    expect(bridge.callsOf("get_user_profile")).toHaveLength(1);
    expect(bridge.callsOf("get_llm_provider_config")).toHaveLength(2); // start-up + first opening
  });

  it("escapes backend text: a provider name with markup stays text", async () => {
    const page = await open(new MockBridge({
      get_llm_provider_config: { provider: "<img src=x onerror=alert(1)>", model: null, has_key: true },
    }));
    await expect.poll(() => badge(page, "settings").innerText()).toBe("<img src=x onerror=alert(1)>");
    expect(await page.locator("img").count()).toBe(0);
  });
});

describe("screenshots", () => {
  it.each(["light", "dark"] as const)("main frame, %s", async (theme) => {
    const bridge = new MockBridge({ get_prompts: [prompt(1, "a"), prompt(2, "b")], get_vocabulary: [word(1, "Quirn")] });
    const page = await open(bridge, { settings: { theme } });
    await bridge.emit("recording-state-changed", { state: "recording", mode: "transcribe" });
    await expect.poll(() => page.getByTestId("status-pill").innerText()).toBe("Recording...");
    await page.evaluate(() => document.fonts.ready);
    await saveScreenshot(page, `main-frame-${theme}`);
  });
});
