/*
 * Joins the page to the native side: a script that turns calls into messages with an id, and a
 * helper that wraps a native line as JavaScript calling back into that script. A reply settles the
 * promise stored under its id; a line with an event name goes to the callbacks registered for it.
 */
#include "app/bridge_script.h"

namespace quirn {

std::string_view bridge_user_script() {
  // Without a message handler, postMessage throws inside the try, so the pending entry is removed
  // and the promise rejects. Callbacks run from a copied array, so one may unlisten during
  // delivery.
  static constexpr std::string_view SCRIPT = R"JS((function () {
  'use strict';
  if (window.__QUIRN__) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quirn;
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;

  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      const id = nextId++;
      pending.set(id, { resolve: resolve, reject: reject });
      try {
        handler.postMessage(JSON.stringify({ id: id, cmd: String(cmd), args: args === undefined ? {} : args }));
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
})();
)JS";
  return SCRIPT;
}

std::string receive_call(const Json& line) {
  // Invalid UTF-8 is replaced here, since a strict dump would throw.
  std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace);
  // The second dump turns the JSON text into a quoted JavaScript string in plain ASCII: {"id":1}
  // becomes "{\"id\":1}".
  return "window.__QUIRN__ && window.__QUIRN__.receive(" + Json(text).dump(-1, ' ', true) + ");";
}

}  // namespace quirn
