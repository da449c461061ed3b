// The speech-model download block, the update button and the About splash,
// against the mock bridge with a fake clock.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { fail, MockBridge, NEVER } from "../support/mock_bridge";
import { saveScreenshot, sharedBrowser } from "../support/browser";
import { openFrame } from "../support/frame";

const browser = sharedBrowser({ beforeAll, afterAll });
const open = openFrame(browser);

const UPDATE = { rid: 7, available: true, currentVersion: "1.0.3", version: "1.0.4", date: null, body: "Fixes", rawJson: {} };

describe("speech-model download block", () => {
  it("downloads on press, shows the running state, and goes at a 100 % progress event", async () => {
    const bridge = new MockBridge({ is_model_downloaded: false, download_model: NEVER });
    const page = await open(bridge);
    const block = page.getByTestId("sidebar").getByTestId("model-block");
    await expect.poll(() => block.innerText()).toBe("Download Whisper (142 MB)");
    await page.evaluate(() => document.fonts.ready);
    await saveScreenshot(page, "model-download-button");
    await block.click();
    await expect.poll(() => block.innerText()).toBe("Downloading Whisper...");
    await saveScreenshot(page, "model-download-running");
    // Marked disabled while it runs (it keeps the focus), a click still reaches it and asks nothing.
    await page.getByTestId("sidebar").getByTestId("model-block").click({ force: true });
    expect(bridge.callsOf("download_model")).toHaveLength(1); // no second download while one runs
    await bridge.emit("model-download-progress", { downloaded: 50, total: 100, percentage: 50 });
    await expect.poll(() => block.innerText()).toBe("Downloading Whisper...");
    await bridge.emit("model-download-progress", { downloaded: 100, total: 100, percentage: 100 });
    await expect.poll(() => block.count()).toBe(0);
  });

  it("returns to the button after a failed download with the failure under it, and goes after a successful one", async () => {
    const offline = "Request error: Couldn't resolve host name: Could not resolve host: huggingface.co";
    const bridge = new MockBridge({ is_model_downloaded: false, download_model: fail(offline) });
    const page = await open(bridge);
    const block = page.getByTestId("model-block");
    await block.click();
    await expect.poll(() => open.current().console).toContain(`error: Failed to download model: ${offline}`);
    await expect.poll(() => block.innerText()).toBe("Download Whisper (142 MB)");
    const error = page.getByTestId("sidebar").getByTestId("model-error");
    expect(await error.innerText()).toBe(`Download failed: ${offline}`);
    expect(await error.getAttribute("role")).toBe("alert");
    expect(await block.isEnabled()).toBe(true);
    await page.evaluate(() => document.fonts.ready);
    await saveScreenshot(page, "model-download-failed");
    // A second try clears the old failure at once.
    let finish = (_path: string) => {};
    bridge.answer("download_model", () => new Promise<string>((resolve) => { finish = resolve; }));
    await block.click();
    await expect.poll(() => block.innerText()).toBe("Downloading Whisper...");
    expect(await error.count()).toBe(0);
    finish("/data/models/ggml-base.en.bin");
    await expect.poll(() => block.count()).toBe(0);
  });

  it("leaves the sidebar's footer in reach of a scroll in the 450 px window", async () => {
    const page = await open(new MockBridge({ is_model_downloaded: false }));
    await expect.poll(() => page.getByTestId("model-block").isVisible()).toBe(true);
    const footer = page.getByTestId("sidebar").locator("footer");
    const sidebar = await page.getByTestId("sidebar").boundingBox();
    await page.mouse.move(sidebar!.x + 100, sidebar!.y + 200);
    await page.mouse.wheel(0, 400);
    await expect.poll(async () => {
      const box = (await footer.boundingBox())!;
      return box.y + box.height;
    }).toBeLessThanOrEqual(450);
    expect((await page.getByTestId("view-title").boundingBox())!.y).toBeGreaterThanOrEqual(0); // only the sidebar moved
    await saveScreenshot(page, "sidebar-scrolled-with-download-block");
  });

  it("is hidden by a progress event of another speech-model download, and absent when the model is present", async () => {
    const bridge = new MockBridge({ is_model_downloaded: false });
    const page = await open(bridge);
    const block = page.getByTestId("model-block");
    await block.waitFor();
    await bridge.emit("model-download-progress", { downloaded: 500, total: 500, percentage: 100 });
    await expect.poll(() => block.count()).toBe(0);

    const present = new MockBridge();
    const page2 = await open(present);
    await present.waitForCall("init_global_shortcuts");
    expect(await page2.getByTestId("model-block").count()).toBe(0);
  });

  it("goes once a dictation has found a model put in place by hand, and stays while none is there", async () => {
    const bridge = new MockBridge({ is_model_downloaded: false });
    const page = await open(bridge);
    const block = page.getByTestId("model-block");
    await block.waitFor();
    const asked = () => bridge.callsOf("is_model_downloaded").length;
    const before = asked();
    await bridge.emit("recording-state-changed", { state: "error", mode: "transcribe", error: "Failed to download model: offline" });
    await expect.poll(asked).toBe(before + 1);
    expect(await block.count()).toBe(1);

    bridge.answer("is_model_downloaded", true);
    await bridge.emit("recording-state-changed", { state: "success", mode: "transcribe" });
    await expect.poll(() => block.count()).toBe(0);
  });
});

async function updateButton(page: Page) {
  const button = page.getByTestId("update-button");
  await button.waitFor();
  return button;
}

describe("update button", () => {
  it.each([
    ["no update", null],
    ["an update that is not available", { ...UPDATE, available: false }],
    ["a failed check", fail("HTTP error: 404 Not Found")],
  ])("is absent after %s", async (_, answer) => {
    const bridge = new MockBridge({ "plugin:updater|check": answer });
    const page = await open(bridge);
    await bridge.waitForCall("init_global_shortcuts");
    expect(await page.getByTestId("update-button").count()).toBe(0);
    if (answer instanceof Object && "text" in answer) {
      expect(open.current().console).toContain("error: Failed to check for updates: HTTP error: 404 Not Found");
    }
  });

  it("checks again and installs the offered update by its id, disabled meanwhile", async () => {
    const bridge = new MockBridge({
      "plugin:updater|check": UPDATE, "plugin:updater|download_and_install": NEVER, "plugin:process|restart": NEVER,
    });
    const page = await open(bridge);
    const button = await updateButton(page);
    expect(await button.innerText()).toBe("Update Available");
    await saveScreenshot(page, "update-available");
    await button.click();
    await expect.poll(() => button.innerText()).toBe("Updating...");
    expect(await button.isDisabled()).toBe(true);
    await bridge.waitForCall("plugin:updater|download_and_install");
    expect(bridge.callsOf("plugin:updater|check")).toHaveLength(2);
    expect(bridge.callsOf("plugin:updater|download_and_install")).toEqual([{ rid: 7 }]);
    expect(bridge.callsOf("plugin:window|start_dragging")).toHaveLength(0); // the press is not a window drag
  });

  it("restarts after a successful install", async () => {
    const bridge = new MockBridge({ "plugin:updater|check": UPDATE, "plugin:updater|download_and_install": null, "plugin:process|restart": NEVER });
    const page = await open(bridge);
    await (await updateButton(page)).click();
    await bridge.waitForCall("plugin:process|restart");
  });

  it.each([
    ["the install", { "plugin:updater|download_and_install": fail("signature does not verify") }, "signature does not verify"],
    ["the second check", { "plugin:updater|check": (() => { let n = 0; return () => (++n === 1 ? UPDATE : fail("timed out")); })() }, "timed out"],
    ["the restart", { "plugin:updater|download_and_install": null, "plugin:process|restart": fail("exec failed") }, "exec failed"],
  ])("reads Update Available again after a failure of %s", async (_, answers, text) => {
    const bridge = new MockBridge({ "plugin:updater|check": UPDATE, ...answers });
    const page = await open(bridge);
    const button = await updateButton(page);
    await button.click();
    await expect.poll(() => open.current().console).toContain(`error: Failed to install update: ${text}`);
    await expect.poll(() => button.innerText()).toBe("Update Available");
    expect(await button.isEnabled()).toBe(true);
  });

  it("goes when the second check finds nothing, so it never sticks at Updating...", async () => {
    let checks = 0;
    const bridge = new MockBridge({ "plugin:updater|check": () => (++checks === 1 ? UPDATE : null) });
    const page = await open(bridge);
    await (await updateButton(page)).click();
    await expect.poll(() => page.getByTestId("update-button").count()).toBe(0);
    expect(bridge.callsOf("plugin:updater|download_and_install")).toHaveLength(0);
  });
});

describe("About splash", () => {
  it("covers the window at launch for 4 s, then fades out over 300 ms", async () => {
    const bridge = new MockBridge();
    const page = await open(bridge, { clock: true, splash: true, onboarded: false });
    const splash = page.getByTestId("about-splash");
    expect(await splash.getByRole("heading").textContent()).toBe("Quirn_ I");
    expect(await splash.innerText()).toContain("Version 1.0.0 (Build 1)");
    expect(await splash.innerText()).toContain(
      "Your AI-powered voice transcription assistant. Hold a shortcut key to dictate, release to transcribe.");
    expect(await splash.getByRole("img", { name: "Quirn" }).evaluate((img: HTMLImageElement) => img.naturalWidth)).toBeGreaterThan(0);
    // It lies above the onboarding dialog.
    await page.getByTestId("onboarding").waitFor();
    expect(await page.evaluate(() => document.elementFromPoint(270, 225)?.closest("[data-testid]")?.getAttribute("data-testid")))
      .toBe("about-splash");
    await page.evaluate(() => document.fonts.ready);
    await saveScreenshot(page, "about-splash");

    await page.clock.runFor(3900);
    expect(await splash.getAttribute("data-fading")).toBe("false");
    await page.clock.runFor(100);
    await expect.poll(() => splash.getAttribute("data-fading")).toBe("true");
    await page.clock.runFor(299);
    expect(await splash.count()).toBe(1);
    await page.clock.runFor(1);
    await expect.poll(() => splash.count()).toBe(0);
  });

  it("fades at once on Continue", async () => {
    const bridge = new MockBridge();
    const page = await open(bridge, { clock: true, splash: true });
    const splash = page.getByTestId("about-splash");
    await page.clock.runFor(1000);
    await page.getByRole("button", { name: "Continue" }).click();
    expect(await splash.getAttribute("data-fading")).toBe("true");
    await page.clock.runFor(300);
    await expect.poll(() => splash.count()).toBe(0);
  });

  it("stays when opened from the sidebar, until Continue", async () => {
    const bridge = new MockBridge();
    const page = await open(bridge, { clock: true });
    await page.getByTestId("nav-about").click();
    const splash = page.getByTestId("about-splash");
    await splash.waitFor();
    await page.clock.runFor(10_000);
    expect(await splash.getAttribute("data-fading")).toBe("false");
    await page.getByRole("button", { name: "Continue" }).click();
    await page.clock.runFor(300);
    await expect.poll(() => splash.count()).toBe(0);
  });

  it("blinks the heading's underscore: shown for the first half of each second", async () => {
    const bridge = new MockBridge();
    // The fake clock keeps the splash open however long a busy machine takes; the blink is a CSS
    // animation, which runs in real time all the same. Looked at every 50 ms until both states
    // were seen: a little over a second where the page gets its turns, up to 10 s where not.
    const page = await open(bridge, { splash: true, clock: true });
    const underscore = page.getByTestId("about-splash").locator(".about-blink");
    const seen = new Set<string>();
    const end = Date.now() + 10_000;
    while (seen.size < 2 && Date.now() < end) {
      seen.add(await underscore.evaluate((el) => getComputedStyle(el).visibility));
      await new Promise((r) => setTimeout(r, 50));
    }
    expect([...seen].sort()).toEqual(["hidden", "visible"]);
  });
});
