// Injected into a test page before its scripts run: defines window.__QUIRN__
// with the same protocol as the app's bridge. Requests go to the test through
// `transport`: "mock" (a binding the test exposes) or "relay" (the relay server,
// with its token); replies and events come back through receive(text).
(function (config) {
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;

  function receive(text) {
    const message = JSON.parse(text);
    if (Object.prototype.hasOwnProperty.call(message, "event")) {
      for (const handler of [...(listeners.get(message.event) || [])]) {
        try { handler(message.payload); } catch (e) { console.error(e); }
      }
      return;
    }
    const waiting = pending.get(message.id);
    if (!waiting) return;
    pending.delete(message.id);
    if (Object.prototype.hasOwnProperty.call(message, "error")) waiting.reject(message.error);
    else waiting.resolve(message.ok);
  }

  function send(text) {
    if (config.transport === "mock") {
      window.__quirnMockSend(text);
      return;
    }
    fetch("/__relay/call", { method: "POST", headers: { "x-relay-token": config.token }, body: text })
      .then((response) => response.text())
      .then(receive, (e) => {
        const id = JSON.parse(text).id;
        receive(JSON.stringify({ id, error: "relay: " + e }));
      });
  }

  if (config.transport === "relay") {
    const events = new EventSource("/__relay/events?token=" + encodeURIComponent(config.token));
    events.onmessage = (e) => receive(e.data);
  }

  Object.defineProperty(window, "__QUIRN__", {
    value: Object.freeze({
      invoke(cmd, args) {
        const id = nextId++;
        return new Promise((resolve, reject) => {
          pending.set(id, { resolve, reject });
          send(JSON.stringify({ id, cmd, args: args === undefined ? {} : args }));
        });
      },
      listen(event, handler) {
        if (!listeners.has(event)) listeners.set(event, new Set());
        listeners.get(event).add(handler);
        return Promise.resolve(() => listeners.get(event).delete(handler));
      },
      receive,
    }),
    configurable: false,
  });
})
