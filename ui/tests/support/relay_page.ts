// Helper for browser tests against the real backend: `const start = relayPages(browser)` in a
// test file; `await start(options)` starts a quirn-headless behind the relay and opens the main
// window on it; both end after each test.
import type { Browser } from "playwright-core";
import type { OpenOptions } from "./browser";
import type { Relay } from "./relay";
import { relaySession } from "./relay_session";

export function relayPages(browser: () => Browser) {
  const session = relaySession(browser);
  /** Starts the host (`setUp` may fill its store first), then opens the page on it. */
  return async (options: Omit<Partial<OpenOptions>, "bridge"> = {}, setUp?: (relay: Relay) => Promise<void>) => {
    const relay = session.start();
    await setUp?.(relay);
    const opened = await session.open(options);
    return { relay, opened, page: opened.page };
  };
}
