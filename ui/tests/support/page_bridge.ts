// The app's own page bridge (ui/bridge/page_bridge.js), as the browser tests
// inject it: the same file, called with the mock's or the relay's carrier.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";

export const PAGE_BRIDGE_FILE = resolve(import.meta.dirname, "../../bridge/page_bridge.js");

/** The script that defines window.__QUIRN__ in a page, sending each request through `carrier` (a JS expression). */
export function pageBridgeScript(carrier: string): string {
  return `${readFileSync(PAGE_BRIDGE_FILE, "utf8").trimEnd()}(${carrier});`;
}

/** The mock's carrier: the binding the mock bridge exposes to the page. */
export const MOCK_CARRIER = "function (text) { window.__quirnMockSend(text); }";

/**
 * The relay's carrier: each request is POSTed to the relay with its token and the reply handed to
 * receive(); the relay's event stream is opened at once and its lines handed to receive() too.
 */
export function relayCarrier(token: string): string {
  return `(function (token) {
  const receive = (text) => window.__QUIRN__.receive(text);
  const events = new EventSource("/__relay/events?token=" + encodeURIComponent(token));
  events.onmessage = (e) => receive(e.data);
  return function (text) {
    fetch("/__relay/call", { method: "POST", headers: { "x-relay-token": token }, body: text })
      .then((response) => response.text())
      .then(receive, (e) => receive(JSON.stringify({ id: JSON.parse(text).id, error: "relay: " + e })));
  };
})(${JSON.stringify(token)})`;
}
