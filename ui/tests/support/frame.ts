// Helpers for browser tests of the main window's frame.
import { afterEach } from "vitest";
import type { Browser, Page } from "playwright-core";
import { dismissSplash, openPage, type OpenOptions, type OpenedPage } from "./browser";
import type { MockBridge } from "./mock_bridge";

/**
 * `const open = openFrame(browser)` in a test file; `await open(bridge, options)` opens the main
 * window, waits for its frame and closes it after the test. `current()` gives the open page's record.
 */
export function openFrame(browser: () => Browser) {
  let opened: OpenedPage | undefined;
  afterEach(async () => {
    await opened?.close();
    opened = undefined;
  });
  const open = async (bridge: MockBridge, options: Partial<OpenOptions> = {}) => {
    opened = await openPage(browser(), { bridge, ...options });
    await opened.page.getByTestId("status-pill").waitFor();
    return opened.page;
  };
  open.current = () => {
    if (!opened) throw new Error("no page open");
    return opened;
  };
  return open;
}

/** Changes stored settings from inside the page and reloads it (the store reads storage at load). */
export async function setStored(page: Page, changes: Record<string, unknown>) {
  await page.evaluate((c) => {
    const raw = JSON.parse(localStorage.getItem("quirn-settings") ?? "null") ?? { state: {}, version: 0 };
    Object.assign(raw.state, c);
    localStorage.setItem("quirn-settings", JSON.stringify(raw));
  }, changes);
  await page.reload();
  await page.getByTestId("status-pill").waitFor();
  await dismissSplash(page);
}

/** Counts writes to local storage from now on; the returned function reads the count. */
export async function countStorageWrites(page: Page) {
  await page.evaluate(() => {
    const w = window as unknown as { __writes: number };
    w.__writes = 0;
    const original = Storage.prototype.setItem;
    Storage.prototype.setItem = function (key: string, value: string) {
      w.__writes++;
      return original.call(this, key, value);
    };
  });
  return () => page.evaluate(() => (window as unknown as { __writes: number }).__writes);
}
