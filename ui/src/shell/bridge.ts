// The one place in the web UI that touches `window.__QUIRN__`, the bridge the
// desktop shell (or a browser test) injects before the page's scripts run.
//
//   invoke(cmd, args) -> Promise<result>     rejects with the backend's error text
//   listen(event, handler) -> Promise<unlisten>   handler receives the event's payload

export type Unlisten = () => void;

interface QuirnBridge {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
}

declare global {
  interface Window {
    __QUIRN__?: QuirnBridge;
  }
}

const NO_BRIDGE = "The Quirn bridge is not available";

function bridge(): QuirnBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__QUIRN__;
}

/** The plain text of a rejection: a string stays as it is, an Error gives its message. */
export function errorText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  if (reason && typeof reason === "object" && "message" in reason) {
    return String((reason as { message: unknown }).message);
  }
  return String(reason);
}

/** Sends one command; resolves with its JSON result or rejects with its error text. */
export async function invokeRaw<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const b = bridge();
  if (!b) throw NO_BRIDGE;
  try {
    return (await b.invoke(cmd, args)) as T;
  } catch (reason) {
    throw errorText(reason);
  }
}

/** Subscribes to a backend event; resolves with the function that ends the subscription. */
export async function listenRaw<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  const b = bridge();
  if (!b) throw NO_BRIDGE;
  try {
    return await b.listen(event, (payload) => handler(payload as T));
  } catch (reason) {
    throw errorText(reason);
  }
}
