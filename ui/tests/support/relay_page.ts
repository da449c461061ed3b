// Helper for browser tests against the real backend: `const start = relayPages(browser)` in a
// test file; `await start(options)` starts a quirn-headless behind the relay and opens the main
// window on it; both end after each test.
import { afterEach } from "vitest";
import type { Browser } from "playwright-core";
import { openPage, type OpenOptions, type OpenedPage } from "./browser";
import { Relay } from "./relay";

export function relayPages(browser: () => Browser) {
  let relay: Relay | undefined;
  let opened: OpenedPage | undefined;
  afterEach(async () => {
    await opened?.close();
    await relay?.close();
    opened = undefined;
    relay = undefined;
  });
  /** Starts the host (`setUp` may fill its store first), then opens the page on it. */
  return async (options: Partial<OpenOptions> = {}, setUp?: (relay: Relay) => Promise<void>) => {
    relay = new Relay();
    await setUp?.(relay);
    opened = await openPage(browser(), { ...options, bridge: relay });
    return { relay, opened, page: opened.page };
  };
}
