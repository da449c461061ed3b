// The main window's frame against the mock bridge: the local cleanup model row.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { fail, MockBridge, NEVER } from "../support/mock_bridge";
import { saveScreenshot, sharedBrowser } from "../support/browser";
import { countStorageWrites, openFrame } from "../support/frame";

const browser = sharedBrowser({ beforeAll, afterAll });
const open = openFrame(browser);

describe("local cleanup model row", () => {
  it("offers the download with its size, shows whole percents, then the switch", async () => {
    const bridge = new MockBridge({ is_llm_model_downloaded: false, download_llm_model: NEVER });
    const page = await open(bridge);
    const download = page.getByTestId("llm-download");
    await expect.poll(() => download.innerText()).toBe("Download (~368MB)");
    await download.click();
    await bridge.waitForCall("download_llm_model");
    const writes = await countStorageWrites(page);
    for (const percentage of [42.1, 42.3, 42.6, 42.9]) {
      await bridge.emit("llm-model-download-progress", { downloaded: percentage * 10, total: 1000, percentage });
    }
    await expect.poll(() => page.getByTestId("llm-progress").innerText()).toBe("42%");
    expect(await writes()).toBe(0); // progress is not a stored setting
    await bridge.emit("llm-model-download-progress", { downloaded: 1000, total: 1000, percentage: 100 });
    await expect.poll(() => page.getByRole("switch", { name: "AI Cleanup" }).count()).toBe(1);
  });

  it("returns to the button after a failed download, logging it and showing its text under the row", async () => {
    const bridge = new MockBridge({ is_llm_model_downloaded: false, download_llm_model: fail("No space left on device") });
    const page = await open(bridge);
    await page.getByTestId("llm-download").click();
    await bridge.waitForCall("download_llm_model");
    await expect.poll(() => open.current().console).toContain("error: Failed to download LLM: No space left on device");
    await expect.poll(() => page.getByTestId("llm-download").count()).toBe(1);
    const error = page.getByTestId("sidebar").getByTestId("llm-error");
    await expect.poll(() => error.innerText()).toBe("Download failed: No space left on device");
    await page.evaluate(() => document.fonts.ready);
    await saveScreenshot(page, "llm-download-failed");
    // Tried again: the text goes with the new download and the progress shows.
    bridge.answer("download_llm_model", NEVER);
    await page.getByTestId("llm-download").click();
    await page.getByTestId("llm-progress").waitFor();
    expect(await error.count()).toBe(0);
  });

  it.each(["light", "dark", "tokyo"] as const)(
    "brings a failure into view in the 450 px window, with the sidebar's hint whole under it (%s)", async (theme) => {
      // The tallest sidebar: both downloads offered, under a notice strip of three lines.
      const bridge = new MockBridge({
        is_model_downloaded: false,
        is_llm_model_downloaded: false,
        download_llm_model: fail("Request error: Couldn't resolve host name: Could not resolve host: huggingface.co"),
        get_database_notice: "The history database could not be read (database disk image is malformed). It was kept as " +
          '"/home/dana/.local/share/quirn/quirn.db.damaged-20250615-150640" and a new, empty one was started.',
      });
      const page = await open(bridge, { settings: { theme }, colorScheme: theme === "dark" ? "dark" : "light" });
      await page.getByTestId("startup-error").waitFor();
      const scroll = page.getByTestId("sidebar-scroll");
      const shown = async (testId: string) => {
        const area = (await scroll.boundingBox())!;
        const box = (await page.getByTestId(testId).boundingBox())!;
        return box.y >= area.y - 0.5 && box.y + box.height <= area.y + area.height + 0.5;
      };
      await page.getByTestId("llm-download").click();
      await page.getByTestId("llm-error").waitFor();
      await expect.poll(() => shown("llm-error")).toBe(true);
      // The hint is never cut: every line of it lies inside the window.
      const hint = (await page.getByTestId("sidebar").locator("footer").boundingBox())!;
      expect(hint.height).toBeGreaterThan(20); // two lines
      expect(hint.y + hint.height).toBeLessThanOrEqual(450);
      await page.evaluate(() => document.fonts.ready);
      await saveScreenshot(page, `llm-download-failed-in-view-${theme}`);
    });

  it("reads Download () before the size is known", async () => {
    const bridge = new MockBridge({ is_llm_model_downloaded: false, get_llm_model_size: NEVER });
    const page = await open(bridge);
    await expect.poll(() => page.getByTestId("llm-download").innerText()).toBe("Download ()");
  });
});
