#pragma once
// The scripts injected at document start into the top frame of the app's own page. The bridge
// world (an isolated script world that alone can post to the native handler) relays the page's
// calls; the page world gets the frozen global `vond` with invoke and listen. The two worlds
// share only the document, over which they pass JSON texts in CustomEvents.
#include <string>

#include "base/json.hpp"
#include "platform/command_call.hpp"

namespace vond::platform::gtk {

inline constexpr const char* kBridgeWorld = "vond-bridge";
inline constexpr const char* kHandlerName = "vond";

inline constexpr const char* kBridgeWorldScript = R"JS((() => {
  'use strict';
  const handler = window.webkit.messageHandlers.vond;
  const doc = document;
  const done = (detail) => doc.dispatchEvent(new CustomEvent('vond:done', {detail}));
  doc.addEventListener('vond:call', (ev) => {
    if (typeof ev.detail !== 'string') return;
    let call;
    try { call = JSON.parse(ev.detail); } catch (e) { return; }
    if (!call || typeof call.id !== 'number' || typeof call.msg !== 'string') return;
    handler.postMessage(call.msg).then(
      (reply) => {
        let error;
        if (typeof reply === 'string' && reply.startsWith('!')) {
          try { error = JSON.parse(reply.slice(1)); } catch (e) { error = undefined; }
        }
        if (typeof error === 'string')
          done(JSON.stringify({id: call.id, ok: false, error}));
        else if (typeof reply === 'string' && reply.length > 0 && !reply.startsWith('!'))
          done(JSON.stringify({id: call.id, ok: true, value: reply}));
        else
          done(JSON.stringify({id: call.id, ok: false, error: 'malformed command reply'}));
      },
      (e) => done(JSON.stringify({id: call.id, ok: false,
                                  error: e && typeof e.message === 'string' ? e.message : String(e)})));
  });
  globalThis.vondNativeEvent = (event, payload) =>
    doc.dispatchEvent(new CustomEvent('vond:event', {detail: JSON.stringify({event, payload})}));
  // The two worlds' scripts may run in either order: whichever comes second starts the talk.
  doc.addEventListener('vond:hello', () => doc.dispatchEvent(new CustomEvent('vond:ready')));
  doc.dispatchEvent(new CustomEvent('vond:ready'));
})();)JS";

inline constexpr const char* kPageWorldScript = R"JS((() => {
  'use strict';
  if (window.vond) return;
  const doc = document;
  const pending = new Map();
  const listeners = new Map();
  let nextCall = 1;
  let nextListener = 1;
  let bridgeReady = false;
  const waiting = [];
  const send = (detail) => doc.dispatchEvent(new CustomEvent('vond:call', {detail}));
  doc.addEventListener('vond:ready', () => {
    if (bridgeReady) return;
    bridgeReady = true;
    waiting.splice(0).forEach(send);
  });
  const parse = (text) => { try { return JSON.parse(text); } catch (e) { return undefined; } };
  doc.addEventListener('vond:done', (ev) => {
    const d = typeof ev.detail === 'string' ? parse(ev.detail) : undefined;
    if (!d || !pending.has(d.id)) return;
    const p = pending.get(d.id);
    pending.delete(d.id);
    if (!d.ok) { p.reject(d.error); return; }
    let value;
    try { value = JSON.parse(d.value); } catch (e) { p.reject(String(e)); return; }
    p.resolve(value);
  });
  doc.addEventListener('vond:event', (ev) => {
    const d = typeof ev.detail === 'string' ? parse(ev.detail) : undefined;
    if (!d || !listeners.has(d.event)) return;
    let payload;
    try { payload = JSON.parse(d.payload); } catch (e) { payload = d.payload; }
    for (const handler of [...listeners.get(d.event).values()]) {
      try { handler({event: d.event, payload}); } catch (e) { console.error(e); }
    }
  });
  const invoke = (cmd, args) => new Promise((resolve, reject) => {
    let msg;
    try {
      if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
        const bytes = args instanceof ArrayBuffer ? new Uint8Array(args)
                                                  : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
        msg = JSON.stringify({cmd: String(cmd), bytes: Array.from(bytes)});
      } else {
        msg = JSON.stringify({cmd: String(cmd), args: args === undefined ? {} : args});
      }
    } catch (e) { reject(String(e)); return; }
    const id = nextCall++;
    pending.set(id, {resolve, reject});
    const detail = JSON.stringify({id, msg});
    if (bridgeReady) send(detail); else waiting.push(detail);
  });
  const listen = (event, handler) => {
    const name = String(event);
    const id = nextListener++;
    if (!listeners.has(name)) listeners.set(name, new Map());
    listeners.get(name).set(id, handler);
    return Promise.resolve(() => { const m = listeners.get(name); if (m) m.delete(id); });
  };
  Object.defineProperty(window, 'vond', {
    value: Object.freeze({invoke, listen}), writable: false, configurable: false, enumerable: false});
  doc.dispatchEvent(new CustomEvent('vond:hello'));
})();)JS";

// The native answer to a call, one text for the bridge world: the value's JSON text as it was
// written, taken over whole, or "!" and the error text as a JSON string (no JSON text begins with
// "!"). Errors travel as values: the framework's own error reply takes a C string and would cut a
// text at its first NUL byte, while neither text holds one (JSON escapes it).
inline std::string bridge_reply(CommandAnswer answer) {
  if (answer) return std::move(answer->json);
  std::string out = "!";
  append_json_string(out, answer.error());
  return out;
}

}  // namespace vond::platform::gtk
