// The onboarding dialog against the mock bridge: its steps follow the
// permission answers, polled every 2 s; "Get started" registers the shortcuts.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { fail, MockBridge, NEVER } from "../support/mock_bridge";
import { saveScreenshot, sharedBrowser } from "../support/browser";
import { openFrame } from "../support/frame";

const browser = sharedBrowser({ beforeAll, afterAll });
const open = openFrame(browser);

const P = "plugin:macos-permissions|";

/** A bridge whose permission answers the test changes as it goes. */
function permissionBridge(start: { microphone: boolean; accessibility: boolean }, answers = {}) {
  const granted = { ...start };
  const bridge = new MockBridge({
    [`${P}check_microphone_permission`]: () => granted.microphone,
    [`${P}check_accessibility_permission`]: () => granted.accessibility,
    ...answers,
  });
  return { bridge, granted };
}

describe("onboarding", () => {
  it("moves from step 1 to step 2 to the last step as access is granted, polling every 2 s", async () => {
    const { bridge, granted } = permissionBridge({ microphone: false, accessibility: false }, {
      [`${P}request_microphone_permission`]: () => {
        granted.microphone = true;
        return null;
      },
    });
    const page = await open(bridge, { onboarded: false, clock: true, colorScheme: "light" });
    const dialog = page.getByTestId("onboarding");
    await expect.poll(() => dialog.getByRole("dialog").getAttribute("data-step")).toBe("microphone");
    expect(await dialog.innerText()).toContain("Step 1 of 2");
    expect(await dialog.innerText()).toContain("Quirn needs access to your microphone to record and transcribe your voice.");
    await page.evaluate(() => document.fonts.ready);
    await saveScreenshot(page, "onboarding-step1");

    // The request answers with a fresh check: the dialog moves on at once, the devices are listed.
    await dialog.getByRole("button", { name: "Grant Microphone Access" }).click();
    await expect.poll(() => dialog.getByRole("dialog").getAttribute("data-step")).toBe("accessibility");
    await bridge.waitForCall("list_audio_devices");
    const step2 = await dialog.innerText();
    for (const text of ["Step 2 of 2", "Microphone enabled",
      "Quirn needs accessibility permission to paste transcribed text into your apps.",
      "After enabling, restart the app for changes to take effect.", "Restart App"]) {
      expect(step2).toContain(text);
    }
    await saveScreenshot(page, "onboarding-step2");

    await dialog.getByRole("button", { name: "Open Accessibility Settings" }).click();
    await bridge.waitForCall("open_accessibility_settings");

    // Granted in the system's settings: the next poll, within 2 s, moves the dialog on.
    granted.accessibility = true;
    const checks = bridge.callsOf(`${P}check_accessibility_permission`).length;
    await page.clock.runFor(2000);
    await bridge.waitForCall(`${P}check_accessibility_permission`, checks + 1);
    await expect.poll(() => dialog.getByRole("dialog").getAttribute("data-step")).toBe("done");
    const done = await dialog.innerText();
    for (const text of ["Microphone enabled", "Accessibility enabled", "You're all set! Hold your shortcut key to start dictating."]) {
      expect(done).toContain(text);
    }
    await saveScreenshot(page, "onboarding-done");

    // Withdrawn while shown: back to step 2.
    granted.accessibility = false;
    await page.clock.runFor(2000);
    await expect.poll(() => dialog.getByRole("dialog").getAttribute("data-step")).toBe("accessibility");
    granted.accessibility = true;
    await page.clock.runFor(2000);
    await expect.poll(() => dialog.getByRole("dialog").getAttribute("data-step")).toBe("done");

    expect(bridge.callsOf("init_global_shortcuts")).toHaveLength(0);
    await dialog.getByRole("button", { name: "Get started" }).click();
    await expect.poll(() => dialog.count()).toBe(0);
    expect(bridge.callsOf("init_global_shortcuts")).toHaveLength(1);
    expect(await page.evaluate(() => localStorage.getItem("quirn-onboarding-complete"))).toBe("true");

    // The polling stops with the dialog.
    const after = bridge.callsOf(`${P}check_accessibility_permission`).length;
    await page.clock.runFor(6000);
    expect(bridge.callsOf(`${P}check_accessibility_permission`)).toHaveLength(after);
  });

  it("closes after Get started only once both calls have answered, a failed registration included", async () => {
    const { bridge } = permissionBridge({ microphone: true, accessibility: true }, {
      init_global_shortcuts: fail("hotkey service unavailable"),
      list_audio_devices: NEVER,
    });
    const page = await open(bridge, { onboarded: false });
    const dialog = page.getByTestId("onboarding");
    await dialog.getByRole("button", { name: "Get started" }).click();
    await bridge.waitForCall("init_global_shortcuts");
    await bridge.waitForCall("list_audio_devices", 2); // the microphone effect's, then Get started's
    await expect.poll(() => open.current().console).toContain("error: Failed to initialize global shortcuts: hotkey service unavailable");
    expect(await dialog.count()).toBe(1);
  });

  it("logs a failed Get started device list and still closes", async () => {
    const { bridge } = permissionBridge({ microphone: true, accessibility: true }, { list_audio_devices: fail("no audio server") });
    const page = await open(bridge, { onboarded: false });
    await page.getByRole("button", { name: "Get started" }).click();
    await expect.poll(() => page.getByTestId("onboarding").count()).toBe(0);
    expect(open.current().console).toContain("error: Failed to load audio devices: no audio server");
  });

  it("logs a failed microphone request, checks again and stays at step 1", async () => {
    const { bridge } = permissionBridge({ microphone: false, accessibility: true }, {
      [`${P}request_microphone_permission`]: fail("request refused"),
    });
    const page = await open(bridge, { onboarded: false });
    const checks = bridge.callsOf(`${P}check_microphone_permission`).length;
    await page.getByRole("button", { name: "Grant Microphone Access" }).click();
    await expect.poll(() => open.current().console).toContain("error: requestMicrophonePermission error: request refused");
    await bridge.waitForCall(`${P}check_microphone_permission`, checks + 1);
    expect(await page.getByTestId("onboarding").getByRole("dialog").getAttribute("data-step")).toBe("microphone");
  });

  it("restarts the app from step 2", async () => {
    const { bridge } = permissionBridge({ microphone: true, accessibility: false }, { "plugin:process|restart": null });
    const page = await open(bridge, { onboarded: false });
    await page.getByRole("button", { name: "Restart App" }).click();
    await bridge.waitForCall("plugin:process|restart");
  });

  it("polls while the Settings view is open, and stops when it is left", async () => {
    const bridge = new MockBridge({ get_user_profile: "" });
    const page = await open(bridge, { clock: true });
    await bridge.waitForCall("init_global_shortcuts");
    const key = `${P}check_input_monitoring_permission`;
    await page.getByTestId("nav-settings").click();
    await bridge.waitForCall(key, 2); // at once
    await page.clock.runFor(2000);
    await bridge.waitForCall(key, 3);
    await page.getByTestId("nav-home").click();
    await page.clock.runFor(4000);
    expect(bridge.callsOf(key)).toHaveLength(3);
  });
});
