// The main window's frame against the mock bridge: the switches and their confirmations.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { MockBridge } from "../support/mock_bridge";
import { saveScreenshot, sharedBrowser } from "../support/browser";
import { openFrame } from "../support/frame";

const browser = sharedBrowser({ beforeAll, afterAll });
const open = openFrame(browser);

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
