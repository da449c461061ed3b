// The page side of the bridge protocol: one file for the app and the browser
// tests. It is one function expression; the embedder runs it before the page's
// own scripts as `<this file>(post);`, where `post(text)` carries one request
// out as JSON text: the WebKit message handler "quirn" in the app, the mock's
// binding or the relay's fetch in the browser tests. Replies and events come
// back as JSON text through window.__QUIRN__.receive(text).
//
//   invoke(cmd, args) -> Promise   posts {"id", "cmd", "args"}; settles with the
//                                  reply's "ok", or rejects with its "error"
//   listen(event, handler) -> Promise<unlisten>
//                                  gets a listener id from "plugin:event|listen",
//                                  then hands each {"event", "payload"} line of
//                                  that event to the handler; unlisten() forgets
//                                  it and sends "plugin:event|unlisten"
//   receive(text)                  one reply or event line; anything else is ignored
//
// A request longer than the shell reads (MAX_REQUEST_BYTES of UTF-8; a text
// of more UTF-16 units than that is longer still) is refused here with the
// shell's own text, without being posted.
(function (post) {
  'use strict';
  if (window.__QUIRN__) return;
  const MAX_REQUEST_BYTES = 64 * 1024 * 1024;
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;

  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      const id = nextId++;
      pending.set(id, { resolve: resolve, reject: reject });
      try {
        const text = JSON.stringify({ id: id, cmd: String(cmd), args: args === undefined ? {} : args });
        if (text.length > MAX_REQUEST_BYTES) throw 'Request too large: the limit is ' + MAX_REQUEST_BYTES + ' bytes';
        post(text);
      } catch (e) {
        pending.delete(id);
        reject(String(e));
      }
    });
  }

  function listen(event, callback) {
    return invoke('plugin:event|listen', { event: event }).then(function (eventId) {
      let forEvent = listeners.get(event);
      if (!forEvent) listeners.set(event, (forEvent = new Map()));
      forEvent.set(eventId, callback);
      return function unlisten() {
        const current = listeners.get(event);
        if (current) current.delete(eventId);
        return invoke('plugin:event|unlisten', { event: event, eventId: eventId }).catch(function () {});
      };
    });
  }

  function receive(text) {
    let message;
    try { message = JSON.parse(text); } catch (e) { return; }
    if (message === null || typeof message !== 'object') return;
    if (typeof message.event === 'string') {
      const forEvent = listeners.get(message.event);
      if (!forEvent) return;
      for (const callback of Array.from(forEvent.values())) {
        try { callback(message.payload); } catch (e) { console.error(e); }
      }
      return;
    }
    const waiting = pending.get(message.id);
    if (!waiting) return;
    pending.delete(message.id);
    if (Object.prototype.hasOwnProperty.call(message, 'error')) waiting.reject(message.error);
    else waiting.resolve(message.ok);
  }

  Object.defineProperty(window, '__QUIRN__', {
    value: Object.freeze({ invoke: invoke, listen: listen, receive: receive }),
    writable: false,
    configurable: false,
  });
})
