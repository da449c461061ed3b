// `const session = relaySession(browser)` in a test file: `session.start()` makes a Relay
// (a quirn-headless on a fresh data folder), `session.open(options)` a page connected
// to it; both are closed after each test.
import { afterEach } from "vitest";
import type { Browser } from "playwright-core";
import { openPage, type OpenOptions, type OpenedPage } from "./browser";
import { Relay } from "./relay";

export function relaySession(browser: () => Browser) {
  let relay: Relay | undefined;
  let opened: OpenedPage | undefined;
  afterEach(async () => {
    await opened?.close();
    await relay?.close();
    opened = undefined;
    relay = undefined;
  });
  return {
    start(extraArgs: string[] = []): Relay {
      relay = new Relay(extraArgs);
      return relay;
    },
    async open(options: Omit<Partial<OpenOptions>, "bridge"> = {}): Promise<OpenedPage> {
      if (!relay) throw new Error("start() the relay first");
      opened = await openPage(browser(), { ...options, bridge: relay });
      return opened;
    },
  };
}
