// The app's page bridge (ui/bridge/page_bridge.js) as every browser test runs
// it: requests go out through the carrier, listeners are counted by the
// backend side's "plugin:event|listen", and an unlisten is sent back.
import { afterAll, afterEach, beforeAll, expect, it } from "vitest";
import { MockBridge } from "../support/mock_bridge";
import { OVERLAY_WINDOW, openPage, sharedBrowser, type OpenedPage } from "../support/browser";

const browser = sharedBrowser({ beforeAll, afterAll });
let opened: OpenedPage | undefined;
afterEach(async () => {
  await opened?.close();
  opened = undefined;
});

type Bridge = {
  invoke(cmd: string, args?: unknown): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => Promise<unknown>>;
};
type TestWindow = { __QUIRN__: Bridge; seen: unknown[]; stop?: () => Promise<unknown> };

it("defines a frozen bridge whose invoke answers or rejects with the backend's text", async () => {
  const bridge = new MockBridge({ get_audio_level: 0.25 }, {});
  opened = await openPage(browser(), { bridge, window: OVERLAY_WINDOW });
  const page = opened.page;
  expect(await page.evaluate(() => {
    const descriptor = Object.getOwnPropertyDescriptor(window, "__QUIRN__");
    return [Object.isFrozen(descriptor?.value), descriptor?.configurable, descriptor?.writable];
  })).toEqual([true, false, false]);
  expect(await page.evaluate(() => (window as unknown as TestWindow).__QUIRN__.invoke("get_audio_level"))).toBe(0.25);
  expect(await page.evaluate(() => (window as unknown as TestWindow).__QUIRN__.invoke("no_such_command").catch((e) => `rejected: ${e}`)))
    .toBe("rejected: Unknown command: no_such_command");
  expect(bridge.callsOf("get_audio_level")).toEqual([{}]);
});

it("counts a listener at the backend side, hands it its event and sends the unlisten", async () => {
  const bridge = new MockBridge({}, {});
  opened = await openPage(browser(), { bridge, window: OVERLAY_WINDOW });
  const page = opened.page;
  // The overlay's own subscription went through the backend side too.
  await expect.poll(() => bridge.listening("recording-state-changed")).toBe(true);
  await page.evaluate(async () => {
    const w = window as unknown as TestWindow;
    w.seen = [];
    w.stop = await w.__QUIRN__.listen("bridge-test", (payload) => w.seen.push(payload));
  });
  await expect.poll(() => bridge.listening("bridge-test")).toBe(true);
  await bridge.emit("bridge-test", { n: 1 });
  expect(await page.evaluate(() => (window as unknown as TestWindow).seen)).toEqual([{ n: 1 }]);
  await page.evaluate(() => (window as unknown as TestWindow).stop?.());
  expect(bridge.listening("bridge-test")).toBe(false);
  expect(bridge.commands()).toEqual([]); // the bookkeeping is not a command of the app
});
