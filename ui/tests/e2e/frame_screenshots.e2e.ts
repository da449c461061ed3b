// The main window's frame against the mock bridge: screenshots of the frame.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { MockBridge } from "../support/mock_bridge";
import { saveScreenshot, sharedBrowser } from "../support/browser";
import { openFrame } from "../support/frame";
import { prompt, word } from "../support/fixtures";

const browser = sharedBrowser({ beforeAll, afterAll });
const open = openFrame(browser);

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
