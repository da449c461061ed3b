// The Settings view against the mock bridge: what each control stores and
// pushes, hold-to-preview, permissions, the provider block and its key, and
// the writing profile.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { MockBridge, NEVER, fail, type AnswerTable, type Answerable } from "../support/mock_bridge";
import { dismissSplash, saveScreenshot, sharedBrowser } from "../support/browser";
import { openFrame } from "../support/frame";

const browser = sharedBrowser({ beforeAll, afterAll });
const open = openFrame(browser);

const SOUND_OPTIONS = {
  start: [{ id: "soft-pop", label: "Soft Pop" }, { id: "click", label: "Click" }],
  processing: [{ id: "keyboard-close", label: "Keyboard" }],
  success: [{ id: "gentle-alert", label: "Gentle Alert" }, { id: "chime", label: "Chime" }],
};
const SOUNDS: AnswerTable = {
  get_sound_options: ({ category }) => SOUND_OPTIONS[category as keyof typeof SOUND_OPTIONS],
};

async function openSettings(bridge: MockBridge, options: Parameters<typeof open>[1] = {}): Promise<Page> {
  const page = await open(bridge, { clock: true, ...options });
  await page.getByTestId("nav-settings").click();
  await page.getByTestId("view-settings").waitFor();
  return page;
}

const stored = (page: Page) =>
  page.evaluate(() => JSON.parse(localStorage.getItem("quirn-settings") ?? "{}").state as Record<string, unknown>);
const last = <K extends Answerable>(bridge: MockBridge, cmd: K) => bridge.callsOf(cmd).at(-1);
const selectedText = (page: Page, id: string) =>
  page.getByTestId(id).evaluate((s: HTMLSelectElement) => s.selectedOptions[0]?.text ?? "");

describe("settings controls", () => {
  it("theme and chip swatches, opacity: stored, with the picked label and ring", async () => {
    const page = await openSettings(new MockBridge());
    await expect.poll(() => page.getByTestId("theme-label").innerText()).toBe("System");
    await page.getByTestId("theme-tokyo").click();
    await expect.poll(() => page.getByTestId("theme-label").innerText()).toBe("Lemon Pop");
    expect(await page.getByTestId("theme-tokyo").getAttribute("title")).toBe("Lemon Pop");
    expect(await page.getByTestId("theme-tokyo").getAttribute("aria-pressed")).toBe("true");
    await page.getByTestId("chip-berry").click();
    await page.getByTestId("chip-opacity").fill("37");
    await expect.poll(() => page.getByTestId("chip-opacity-value").innerText()).toBe("37");
    await page.getByTestId("chip-opacity").fill("5"); // the slider stops at 20
    await expect.poll(() => stored(page)).toMatchObject({ theme: "tokyo", chipTheme: "berry", chipOpacity: 0.2 });
    expect(await page.getByTestId("chip-opacity-value").innerText()).toBe("20");
  });

  it("sound lists and volumes push the sound settings; No sound keeps the cue", async () => {
    const bridge = new MockBridge(SOUNDS);
    const page = await openSettings(bridge);
    await expect.poll(() => selectedText(page, "sound-start")).toBe("Soft Pop");
    expect(await selectedText(page, "sound-processing")).toBe("No sound"); // off by default
    expect(await page.getByTestId("preview-processing").isDisabled()).toBe(true);
    expect(await page.getByTestId("volume-processing").isDisabled()).toBe(true);

    await page.getByTestId("sound-start").selectOption("none");
    await expect.poll(() => last(bridge, "set_sound_config")).toMatchObject({ startSound: "soft-pop", startEnabled: false });
    await page.getByTestId("sound-start").selectOption("click");
    await expect.poll(() => last(bridge, "set_sound_config")).toMatchObject({ startSound: "click", startEnabled: true });
    await page.getByTestId("volume-success").fill("37");
    await expect.poll(() => last(bridge, "set_sound_config")).toEqual({
      startSound: "click", startEnabled: true, startVolume: 0.6,
      successSound: "gentle-alert", successEnabled: true, successVolume: 0.37,
      processingSound: "keyboard-close", processingEnabled: false, processingVolume: 0.1,
    });
    expect(await page.getByTestId("volume-success-value").innerText()).toBe("37");
  });

  it("mode, locale and language push the recording settings; the language note", async () => {
    const bridge = new MockBridge();
    const page = await openSettings(bridge);
    expect(await page.getByTestId("language-note").count()).toBe(0);
    await page.getByTestId("cleanup-mode").selectOption("email");
    await page.getByTestId("cleanup-locale").selectOption("uk");
    await page.getByTestId("language").selectOption("auto");
    await expect.poll(() => last(bridge, "configure_recording")).toEqual({
      useClipboardFallback: true, useLlmCleanup: true, llmPreset: "email", llmLocale: "uk", whisperLanguage: "auto",
    });
    const tail = " the multilingual model (~142 MB). It will be downloaded automatically on first use.";
    expect(await page.getByTestId("language-note").innerText()).toBe(`Auto-detect requires${tail}`);
    await page.getByTestId("language").selectOption("de");
    await expect.poll(() => page.getByTestId("language-note").innerText()).toBe(`Non-English languages require${tail}`);
    expect(await page.getByTestId("language").locator("option").count()).toBe(54);
  });

  it("the input device is sent on change; Default sends null", async () => {
    const bridge = new MockBridge({ list_audio_devices: [{ name: "Built-in Microphone", is_default: true }, { name: "USB Mic", is_default: false }] });
    const page = await openSettings(bridge);
    await expect.poll(() => page.getByTestId("input-device").locator("option").allInnerTexts())
      .toEqual(["Default", "Built-in Microphone", "USB Mic"]);
    const before = bridge.callsOf("set_audio_device").length;
    await page.getByTestId("input-device").selectOption("USB Mic");
    await page.getByTestId("input-device").selectOption("");
    await expect.poll(() => bridge.callsOf("set_audio_device").slice(before)).toEqual([{ deviceName: "USB Mic" }, { deviceName: null }]);
    expect((await stored(page)).selectedDevice).toBe(null);
  });

  it("a stored device that is no longer present shows as unavailable and stays stored", async () => {
    const bridge = new MockBridge();
    const page = await openSettings(bridge, { settings: { selectedDevice: "Old Headset" } });
    await expect.poll(() => selectedText(page, "input-device")).toBe("Old Headset (unavailable)");
    expect(bridge.callsOf("set_audio_device")).toEqual([{ deviceName: "Old Headset" }]);
    expect((await stored(page)).selectedDevice).toBe("Old Headset");
  });

  it("offers only No sound in each list when the sound options failed to load", async () => {
    const bridge = new MockBridge({ get_sound_options: fail("Failed to read the sound folder") });
    const page = await openSettings(bridge, { settings: { startSound: "soft-pop", successSound: "gentle-alert", processingSoundEnabled: true } });
    for (const id of ["sound-start", "sound-processing", "sound-success"]) {
      await expect.poll(() => page.getByTestId(id).evaluate((s: HTMLSelectElement) => [...s.options].map((o) => o.text))).toEqual(["No sound"]);
      expect(await selectedText(page, id)).toBe("No sound");
    }
    expect(await page.getByTestId("preview-start").isDisabled()).toBe(true);
    // Nothing stored changed: the cues come back once the options load again.
    expect(await stored(page)).toMatchObject({ startSound: "soft-pop", startSoundEnabled: true, processingSoundEnabled: true });
  });
});

describe("sound preview", () => {
  it("plays while held; stops on release and when the pointer leaves", async () => {
    const bridge = new MockBridge({ ...SOUNDS, preview_sound: null, stop_preview_sound: null });
    const page = await openSettings(bridge);
    const button = page.getByTestId("preview-success");
    await expect.poll(() => button.isEnabled()).toBe(true);
    await button.scrollIntoViewIfNeeded();
    const box = (await button.boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await bridge.waitForCall("preview_sound");
    expect(bridge.callsOf("preview_sound")).toEqual([{ category: "success", soundId: "gentle-alert" }]);
    await expect.poll(() => button.getAttribute("aria-pressed")).toBe("true");
    await page.mouse.up();
    await bridge.waitForCall("stop_preview_sound");
    await expect.poll(() => button.getAttribute("aria-pressed")).toBe("false");

    await page.mouse.down();
    await bridge.waitForCall("preview_sound", 2);
    await page.mouse.move(box.x - 40, box.y - 40);
    await bridge.waitForCall("stop_preview_sound", 2);
    await page.mouse.up();
    // Moving about or releasing elsewhere sends nothing more.
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.move(box.x - 40, box.y - 40);
    expect(bridge.commands().filter((c) => c.includes("preview_sound"))).toEqual(
      ["preview_sound", "stop_preview_sound", "preview_sound", "stop_preview_sound"]);
  });
});

describe("permissions", () => {
  it("shows Required for a missing permission; a row opens its pane and checks again a second later", async () => {
    const bridge = new MockBridge({
      open_accessibility_settings: fail("no settings program"),
      open_microphone_settings: null,
    });
    const page = await openSettings(bridge);
    // Granted at start (onboarding would cover the window otherwise), revoked afterwards.
    bridge.answer("plugin:macos-permissions|check_accessibility_permission", false);
    await page.clock.runFor(2000);
    await expect.poll(() => page.getByTestId("permission-accessibility-required").innerText()).toBe("Required");
    expect(await page.getByTestId("permission-microphone-granted").count()).toBe(1);
    const checks = () => bridge.callsOf("plugin:macos-permissions|check_microphone_permission").length;
    await page.getByTestId("permission-microphone").click();
    await bridge.waitForCall("open_microphone_settings");
    const before = checks();
    await page.clock.runFor(1000);
    await expect.poll(checks).toBe(before + 1);
    expect(await page.getByTestId("permission-pane-error").count()).toBe(0);
    await page.getByTestId("permission-accessibility").click();
    await expect.poll(() => open.current().console.some((l) => l.includes("Failed to open accessibility settings: no settings program")))
      .toBe(true);
    expect(await page.getByTestId("permission-pane-error").innerText())
      .toBe("Could not open the accessibility settings: no settings program");
    // A pane that opens clears the note.
    await page.getByTestId("permission-microphone").click();
    await page.getByTestId("permission-pane-error").waitFor({ state: "detached" });
  });

  for (const theme of ["light", "dark", "tokyo"] as const) {
    it(`says so beside the rows when no sound settings program is installed (${theme})`, async () => {
      const bridge = new MockBridge({
        open_microphone_settings: fail("No sound settings program found (looked for gnome-control-center and pavucontrol)"),
      });
      const page = await openSettings(bridge, { settings: { theme }, colorScheme: theme === "dark" ? "dark" : "light" });
      await page.getByTestId("permission-microphone").click();
      const note = page.getByTestId("permission-pane-error");
      await note.waitFor();
      expect(await note.innerText()).toBe("Could not open the sound settings: No sound settings program found " +
        "(looked for gnome-control-center and pavucontrol). Choose the microphone under Audio Input below.");
      expect(await note.getAttribute("role")).toBe("alert");
      await note.evaluate((e) => e.scrollIntoView({ block: "center" }));
      await saveScreenshot(page, `settings-permission-pane-error-${theme}`);
    });
  }

  it("checks the permissions every 2 seconds while the view is shown", async () => {
    const bridge = new MockBridge();
    const page = await openSettings(bridge);
    const checks = () => bridge.callsOf("plugin:macos-permissions|check_accessibility_permission").length;
    await expect.poll(checks).toBeGreaterThan(0);
    const before = checks();
    await page.clock.runFor(4000);
    await expect.poll(checks).toBe(before + 2);
    await page.getByTestId("nav-home").click();
    await page.clock.runFor(4000);
    expect(checks()).toBe(before + 2);
  });
});

describe("provider", () => {
  const SENTINEL = "sk-SENTINEL-7f3a9c";

  it("saves a typed key without keeping it anywhere in the page", async () => {
    const bridge = new MockBridge({ set_llm_provider: null });
    const page = await openSettings(bridge);
    expect(await page.getByTestId("provider-block").count()).toBe(0);
    await page.getByTestId("provider").selectOption("anthropic");
    expect(await page.getByTestId("api-key").getAttribute("placeholder")).toBe("Enter API key");
    expect(await page.getByTestId("provider-save").isDisabled()).toBe(true);
    await page.getByTestId("api-key").fill(SENTINEL);
    await page.getByTestId("provider-save").click();
    await bridge.waitForCall("set_llm_provider");
    expect(bridge.callsOf("set_llm_provider")).toEqual([{ provider: "anthropic", apiKey: SENTINEL, model: "claude-sonnet-4-20250514" }]);
    await expect.poll(() => page.getByTestId("api-key").inputValue()).toBe("");
    expect(await page.getByTestId("key-saved").innerText()).toBe("API key saved");
    expect(await page.getByTestId("provider-save").innerText()).toBe("Saved");
    expect(await page.getByTestId("provider-connected").innerText()).toBe("Connected");
    expect(await page.getByTestId("api-key").getAttribute("placeholder")).toBe("Enter new key to update");
    await page.clock.runFor(2000);
    await expect.poll(() => page.getByTestId("provider-save").innerText()).toBe("Save");

    const storage = await page.evaluate(() => JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage }) + location.href);
    expect(storage).not.toContain(SENTINEL);
    expect(open.current().console.join("\n")).not.toContain(SENTINEL);

    // The key belongs to Anthropic: another provider shows none and needs its own;
    // back on Anthropic, Save without a new key sends none and keeps the saved one.
    await page.getByTestId("provider").selectOption("openai");
    expect(await page.getByTestId("key-saved").count()).toBe(0);
    expect(await page.getByTestId("api-key").getAttribute("placeholder")).toBe("Enter API key");
    expect(await page.getByTestId("provider-save").isDisabled()).toBe(true);
    await page.getByTestId("provider").selectOption("anthropic");
    expect(await page.getByTestId("key-saved").count()).toBe(1);
    await page.getByTestId("provider-save").click();
    await bridge.waitForCall("set_llm_provider", 2);
    expect(last(bridge, "set_llm_provider")).toEqual({ provider: "anthropic", apiKey: null, model: "claude-sonnet-4-20250514" });
  });

  it("shows a model the provider does not offer as custom and saves it unchanged", async () => {
    const bridge = new MockBridge({
      get_llm_provider_config: { provider: "openai", model: "gpt-4o-2024-08-06", has_key: true },
      set_llm_provider: null,
    });
    const page = await openSettings(bridge);
    await expect.poll(() => selectedText(page, "model")).toBe("gpt-4o-2024-08-06 (custom)");
    await page.getByTestId("provider-save").click();
    await bridge.waitForCall("set_llm_provider");
    expect(last(bridge, "set_llm_provider")).toEqual({ provider: "openai", apiKey: null, model: "gpt-4o-2024-08-06" });
    // Choosing an offered model removes the custom entry.
    await page.getByTestId("model").selectOption("gpt-5.4");
    expect(await page.getByTestId("model").locator("option").allInnerTexts())
      .toEqual(["GPT-5.4 Mini", "GPT-5.4 Nano", "GPT-5.4", "GPT-5.4 Pro", "GPT-5.3 Chat"]);
  });

  it("shows provider errors as plain text; Test tests the typed key without storing it", async () => {
    const error = "API error 401: <b>invalid x-api-key</b>";
    const bridge = new MockBridge({
      get_llm_provider_config: { provider: "google", model: "gemini-2.5-flash", has_key: true },
      test_llm_connection: NEVER,
    });
    const page = await openSettings(bridge);
    await page.getByTestId("api-key").fill("typed-key");
    await page.getByTestId("provider-test").click();
    await expect.poll(() => page.getByTestId("provider-test").innerText()).toBe("Testing...");
    expect(await page.getByTestId("provider-test").isDisabled()).toBe(true);
    expect(last(bridge, "test_llm_connection")).toEqual({ provider: "google", apiKey: "typed-key", model: "gemini-2.5-flash" });
    expect(bridge.callsOf("set_llm_provider")).toEqual([]);

    bridge.answer("test_llm_connection", fail(error));
    await page.reload();
    await dismissSplash(page);
    await page.getByTestId("nav-settings").click();
    await page.getByTestId("provider-test").click(); // empty field: the stored key is tested
    await expect.poll(() => page.getByTestId("provider-error").innerText()).toBe(error);
    expect(await page.getByTestId("provider-error").locator("b").count()).toBe(0);
    expect(last(bridge, "test_llm_connection")).toEqual({ provider: "google", apiKey: null, model: "gemini-2.5-flash" });
  });

  it("switching to Local clears the stored provider and hides the block", async () => {
    const bridge = new MockBridge({
      get_llm_provider_config: { provider: "anthropic", model: "claude-opus-4-6", has_key: true },
      clear_llm_provider: null,
    });
    const page = await openSettings(bridge);
    await expect.poll(() => page.getByTestId("key-saved").count()).toBe(1);
    await page.getByTestId("provider").selectOption("local");
    await bridge.waitForCall("clear_llm_provider");
    expect(await page.getByTestId("provider-block").count()).toBe(0);
    await page.getByTestId("provider").selectOption("openrouter");
    expect(await page.getByTestId("api-key").getAttribute("placeholder")).toBe("Enter API key");
    expect(await selectedText(page, "model")).toBe("anthropic/claude-sonnet-4 (custom)");
  });
});

describe("provider key", () => {
  it("a saved key that cannot be read is named as such, not as no key", async () => {
    const error = "Credential store error: the keyring is locked";
    const bridge = new MockBridge({
      get_llm_provider_config: { provider: "openai", model: "gpt-5.4-mini", has_key: false, key_error: error },
    });
    const page = await openSettings(bridge);
    await expect.poll(() => page.getByTestId("key-unreadable").innerText())
      .toBe(`The saved API key could not be read: ${error}`);
    expect(await page.getByTestId("key-saved").count()).toBe(0);
    const badge = page.getByTestId("nav-settings").getByTestId("badge");
    expect(await badge.innerText()).toBe("Key unreadable");
    expect(await badge.getAttribute("title")).toBe(error);
    // It is the stored provider's key: another provider has none to read.
    await page.getByTestId("provider").selectOption("anthropic");
    expect(await page.getByTestId("key-unreadable").count()).toBe(0);
    await page.getByTestId("provider").selectOption("openai");
    expect(await page.getByTestId("key-unreadable").count()).toBe(1);
  });
});

describe("writing profile", () => {
  it("edits, saves, regenerates and clears", async () => {
    const bridge = new MockBridge({
      get_user_profile: "Short sentences.",
      update_user_profile: null,
      regenerate_user_profile: null,
      clear_user_profile: fail("database is locked"),
    });
    const page = await openSettings(bridge);
    const text = page.getByTestId("profile-text");
    await expect.poll(() => text.inputValue()).toBe("Short sentences.");
    expect(await page.getByTestId("profile-save").isDisabled()).toBe(true);
    await text.fill("Short sentences!");
    expect(await page.getByTestId("profile-save").isEnabled()).toBe(true);
    await text.fill("Short sentences.");
    expect(await page.getByTestId("profile-save").isDisabled()).toBe(true);
    await text.fill("Uses British spelling.");
    await page.getByTestId("profile-save").click();
    await bridge.waitForCall("update_user_profile");
    expect(bridge.callsOf("update_user_profile")).toEqual([{ text: "Uses British spelling." }]);
    await expect.poll(() => page.getByTestId("profile-save").isDisabled()).toBe(true);

    await page.getByTestId("profile-clear").click(); // fails: logged, nothing changes
    await expect.poll(() => open.current().console.some((l) => l.includes("Failed to clear profile: database is locked"))).toBe(true);
    expect(await text.inputValue()).toBe("Uses British spelling.");

    await page.getByTestId("profile-regenerate").click(); // too little history: no profile
    await expect.poll(() => text.inputValue()).toBe("");
    expect(await page.getByTestId("profile-clear").isDisabled()).toBe(true);
    expect(await text.getAttribute("placeholder")).toBe("No profile generated yet. Use at least 5 transcriptions to auto-generate one.");
  });
});
