// Opening the main window for Home view tests.
import type { Browser } from "playwright-core";
import { openFrame } from "./frame";
import type { MockBridge } from "./mock_bridge";

/**
 * Like openFrame, but `open` also waits for the start-up loads to end: a history or prompt load
 * answered after a test's own event or click would replace what that event or click added.
 */
export function openHome(browser: () => Browser) {
  const openFramePage = openFrame(browser);
  const open = async (bridge: MockBridge, options: Parameters<typeof openFramePage>[1] = {}) => {
    const page = await openFramePage(bridge, options);
    await bridge.waitForCall("get_llm_provider_config");
    return page;
  };
  open.current = openFramePage.current;
  return open;
}
