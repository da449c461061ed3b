// Main-window start-up against the mock bridge: the order of the loads, the
// onboarding gate, failed loads.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { fail, MockBridge } from "../support/mock_bridge";
import { saveScreenshot, sharedBrowser } from "../support/browser";
import { openFrame } from "../support/frame";

const browser = sharedBrowser({ beforeAll, afterAll });
const open = openFrame(browser);

const CHECKS = [
  "plugin:macos-permissions|check_accessibility_permission",
  "plugin:macos-permissions|check_microphone_permission",
  "plugin:macos-permissions|check_input_monitoring_permission",
] as const;

describe("start-up", () => {
  it("sends the update check, the loads in order, the permission checks, then registers the shortcuts and lists the devices", async () => {
    const bridge = new MockBridge();
    const page = await open(bridge, { clock: true });
    await bridge.waitForCall("list_audio_devices", 2);
    await bridge.waitForCall("set_audio_device");
    expect(bridge.commands()).toEqual([
      "configure_recording",
      "plugin:updater|check",
      "is_model_downloaded",
      "set_sound_config",
      "set_audio_device",
      "get_shortcuts", "is_llm_model_downloaded", "get_llm_model_size", "get_database_notice",
      "get_transcription_history",
      "get_vocabulary", "get_prompts", "get_sound_options", "get_sound_options", "get_sound_options",
      "get_llm_provider_config",
      ...CHECKS,
      // The microphone is granted while the device list is empty: listed at once, and again after
      // the shortcuts are registered.
      "list_audio_devices",
      "init_global_shortcuts",
      "get_shortcut_problems",
      "list_audio_devices",
    ]);
    expect(open.current().console).toContainEqual(
      'log: Permission check results: {"accessibility":true,"microphone":true,"inputMonitoring":true}');
    // No onboarding and no polling while neither onboarding nor Settings is shown.
    await page.clock.runFor(5000);
    expect(bridge.callsOf(CHECKS[0])).toHaveLength(1);
    expect(await page.getByTestId("onboarding").count()).toBe(0);
    expect(await page.getByTestId("startup-error").count()).toBe(0);
  });

  it("logs and shows a failed load and still reaches the gate and init_global_shortcuts", async () => {
    const bridge = new MockBridge({ get_shortcuts: fail("database is locked"), get_vocabulary: fail("disk I/O error") });
    const page = await open(bridge);
    await bridge.waitForCall("init_global_shortcuts");
    await bridge.waitForCall("list_audio_devices", 2);
    // The loads after a failed one still ran.
    for (const cmd of ["is_llm_model_downloaded", "get_prompts", "get_llm_provider_config", ...CHECKS] as const) {
      expect(bridge.callsOf(cmd), cmd).toHaveLength(1);
    }
    const errors = open.current().console.filter((l) => l.startsWith("error: Failed to initialize:"));
    expect(errors).toEqual(["error: Failed to initialize: database is locked", "error: Failed to initialize: disk I/O error"]);
    const notice = page.getByTestId("startup-error");
    await expect.poll(() => notice.innerText()).toBe("Failed to initialize: disk I/O error");
    await notice.getByRole("button", { name: "Dismiss" }).click();
    expect(await notice.count()).toBe(0);
  });

  it.each(["light", "dark", "tokyo"] as const)("shows the store's notice about a damaged database whole, until dismissed (%s)", async (theme) => {
    const text = 'The history database could not be read (database disk image is malformed). It was kept as ' +
      '"/home/dana/.local/share/quirn/quirn.db.damaged-20250615-150640" and a new, empty one was started.';
    const bridge = new MockBridge({ get_database_notice: text });
    const page = await open(bridge, { settings: { theme }, colorScheme: theme === "dark" ? "dark" : "light" });
    await bridge.waitForCall("init_global_shortcuts");
    const notice = page.getByTestId("startup-error");
    await expect.poll(() => notice.innerText()).toBe(text);
    // Wrapped, not cut: every line of it is on screen without a tooltip.
    const cut = await notice.locator("span").evaluate((e) => e.scrollWidth > e.clientWidth || e.scrollHeight > e.clientHeight);
    expect(cut).toBe(false);
    expect(await notice.locator("[title]").count()).toBe(0);
    await saveScreenshot(page, theme === "light" ? "startup-database-notice" : `startup-database-notice-${theme}`);
    await notice.getByRole("button", { name: "Dismiss" }).click();
    expect(await notice.count()).toBe(0);
  });

  it("goes on when init_global_shortcuts fails, and logs failed sound options and provider settings", async () => {
    const bridge = new MockBridge({
      init_global_shortcuts: fail("hotkey service unavailable"),
      get_sound_options: (a: Record<string, unknown>) => (a.category === "success" ? fail("no sounds") : [{ id: "soft-pop", label: "Soft pop" }]),
      get_llm_provider_config: fail("bad key store"),
    });
    await open(bridge);
    await bridge.waitForCall("list_audio_devices", 2);
    const lines = open.current().console;
    expect(lines).toContain("error: Failed to initialize global shortcuts: hotkey service unavailable");
    expect(lines).toContain("error: Failed to load sound options: no sounds");
    expect(lines).toContain("error: Failed to load LLM provider config: bad key store");
  });

  it("logs a failed device list as a failed start-up", async () => {
    const bridge = new MockBridge({ list_audio_devices: fail("no audio server") });
    const page = await open(bridge);
    await bridge.waitForCall("list_audio_devices", 2);
    await expect.poll(() => page.getByTestId("startup-error").innerText()).toBe("Failed to initialize: no audio server");
  });

  it.each([
    ["the onboarding flag is missing", {}, false, "done"],
    ["the flag is an empty text", {}, "", "done"],
    ["accessibility was revoked", { "plugin:macos-permissions|check_accessibility_permission": false }, true, "accessibility"],
    ["a permission check fails", { "plugin:macos-permissions|check_microphone_permission": fail("no portal") }, true, "microphone"],
  ] as const)("shows onboarding and registers no shortcut when %s", async (_, answers, onboarded, step) => {
    const bridge = new MockBridge({ ...answers });
    const page = await open(bridge, { onboarded });
    const dialog = page.getByTestId("onboarding").getByRole("dialog");
    await expect.poll(() => dialog.getAttribute("data-step")).toBe(step);
    // The devices are listed as soon as the microphone is granted, onboarding or not.
    await expect.poll(() => bridge.callsOf("list_audio_devices").length).toBe(step === "microphone" ? 0 : 1);
    expect(bridge.callsOf("init_global_shortcuts")).toHaveLength(0);
    if (step === "microphone") {
      expect(open.current().console).toContain("error: checkMicrophonePermission error: no portal");
    }
  });
});
