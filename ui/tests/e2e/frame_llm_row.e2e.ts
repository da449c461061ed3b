// The main window's frame against the mock bridge: the local cleanup model row.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { MockBridge, NEVER } from "../support/mock_bridge";
import { sharedBrowser } from "../support/browser";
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

  it("returns to the button after a failed download, logging it", async () => {
    const bridge = new MockBridge({ is_llm_model_downloaded: false, download_llm_model: () => { throw new Error("disk full"); } });
    const page = await open(bridge);
    await page.getByTestId("llm-download").click();
    await bridge.waitForCall("download_llm_model");
    await expect.poll(() => open.current().console.some((l) => l.includes("Failed to download LLM:"))).toBe(true);
    await expect.poll(() => page.getByTestId("llm-download").count()).toBe(1);
  });

  it("reads Download () before the size is known", async () => {
    const bridge = new MockBridge({ is_llm_model_downloaded: false, get_llm_model_size: NEVER });
    const page = await open(bridge);
    await expect.poll(() => page.getByTestId("llm-download").innerText()).toBe("Download ()");
  });
});
