/*
 * Builds the scripts that give a page `window.__QUORVEL__`. Each one wraps the shared kApi in a
 * function that first defines its own `send(cmd, args)`. For the web view, `send` posts a JSON
 * message carrying the token to the script-message handler and parses the string it answers. For
 * the test bridge, `send` POSTs to /invoke with the token in a header, and an EventSource on
 * /events passes each message to `deliver`. kApi builds invoke, listen and unlisten on top of
 * `send`. A second injection into a window that already has the global returns early.
 */
#include "shell/page_script.h"

#include <fmt/format.h>

#include "common/json.h"

namespace quorvel::shell {

namespace {

// Shared by both scripts: `send(cmd, args)` answers a promise of the envelope
// {ok, value}; everything else is the same page-side API.
constexpr std::string_view kApi = R"JS(
  const callbacks = new Map();
  async function invoke(cmd, args) {
    const envelope = await send(String(cmd), args === undefined || args === null ? {} : args);
    if (envelope && envelope.ok) return envelope.value;
    const value = envelope ? envelope.value : 'no answer from the backend';
    throw typeof value === 'string' ? value : JSON.stringify(value);
  }
  async function unlisten(event, eventId) {
    callbacks.delete(eventId);
    await invoke('plugin:event|unlisten', { event: String(event), eventId });
  }
  async function listen(event, handler) {
    const eventId = await invoke('plugin:event|listen', { event: String(event) });
    callbacks.set(eventId, handler);
    return () => { unlisten(event, eventId).catch(() => {}); };
  }
  function deliver(message) {
    for (const id of message.ids) {
      const handler = callbacks.get(id);
      if (!handler) continue;
      try {
        handler({ event: message.event, id, payload: message.payload });
      } catch (e) {
        console.error('[bridge] event handler failed:', e);
      }
    }
  }
  const api = Object.freeze({
    invoke,
    listen,
    unlisten,
    isNotificationPermissionGranted: () => invoke('plugin:notification|is_permission_granted'),
  });
  Object.defineProperty(window, '__QUORVEL__', { value: api, enumerable: false });
  Object.defineProperty(window, '__QUORVEL_INTERNAL__', {
    value: Object.freeze({ deliver }),
    enumerable: false,
  });
)JS";

}  // namespace

// dump_json turns the token into a quoted, escaped JavaScript string literal. The handler name
// goes in as a bare identifier. Doubled braces are fmt's escapes for literal braces.
std::string page_bridge_script(std::string_view token) {
    return fmt::format(R"JS((function () {{
  if (window.top !== window || window.__QUORVEL__) return;
  const handler = window.webkit.messageHandlers.{};
  const token = {};
  async function send(cmd, args) {{
    const raw = await handler.postMessage(JSON.stringify({{ token, cmd, args }}));
    return JSON.parse(raw);
  }}
{}
}})();
)JS",
                       kMessageHandlerName, dump_json(Json(std::string(token))), kApi);
}

// Both values are embedded as JSON string literals. EventSource cannot set request headers, so on
// the event stream the token travels URI-encoded in the query string instead of in
// X-Quorvel-Token.
std::string test_bridge_client_script(std::string_view base_url, std::string_view token) {
    return fmt::format(R"JS((function () {{
  if (window.top !== window || window.__QUORVEL__) return;
  const base = {};
  const token = {};
  async function send(cmd, args) {{
    const response = await fetch(base + '/invoke', {{
      method: 'POST',
      headers: {{ 'Content-Type': 'application/json', 'X-Quorvel-Token': token }},
      body: JSON.stringify({{ cmd, args }}),
    }});
    return await response.json();
  }}
{}
  const stream = new EventSource(base + '/events?token=' + encodeURIComponent(token));
  stream.onmessage = (e) => deliver(JSON.parse(e.data));
}})();
)JS",
                       dump_json(Json(std::string(base_url))), dump_json(Json(std::string(token))),
                       kApi);
}

}  // namespace quorvel::shell
