#include "shell/bridge_script.hpp"

#include <cstdint>
#include <random>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace qorn::shell {
namespace {

// The page side of the bridge. Calls go out as JSON text and answers come
// back as JSON text, so no value ever depends on WebKit's own conversion
// between JavaScript and native values. WebKit offers the message handler to
// every frame, so each call carries the token that only this script, run in
// the top frame alone, knows: a foreign frame embedded in the page cannot
// read it across the origin boundary.
constexpr std::string_view kCore = R"JS((function () {
  'use strict';
  if (window.__QORN__) return;
  var token = __QORN_TOKEN__;
  var channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.qorn;
  var callbacks = new Map();
  var nextCallback = 1;

  function messageOf(e) {
    if (e && typeof e.message === 'string') return e.message;
    return String(e);
  }

  function invoke(cmd, args) {
    if (!channel) return Promise.reject('the application bridge is not available in this page');
    var text;
    try {
      text = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args, token: token });
    } catch (e) {
      return Promise.reject('invalid args for command ' + cmd + ': ' + messageOf(e));
    }
    return channel.postMessage(text).then(
      function (reply) { return typeof reply === 'string' && reply !== '' ? JSON.parse(reply) : null; },
      function (e) { throw messageOf(e); });
  }

  function transformCallback(fn, once) {
    var id = nextCallback++;
    callbacks.set(id, function (data) {
      if (once) callbacks.delete(id);
      return fn(data);
    });
    return id;
  }

  function deliver(id, event) {
    var fn = callbacks.get(id);
    if (!fn) return;
    try { fn(event); } catch (e) { console.error(e); }
  }

  function listen(event, handler) {
    var id = transformCallback(handler, false);
    return invoke('plugin:event|listen', { event: event, handler: id }).then(function (eventId) {
      return function unlisten() {
        callbacks.delete(id);
        return invoke('plugin:event|unlisten', { event: event, eventId: eventId });
      };
    }, function (e) {
      callbacks.delete(id);
      throw e;
    });
  }

  function once(event, handler) {
    var stop = null;
    var done = false;
    return listen(event, function (e) {
      if (done) return;
      done = true;
      if (stop) stop();
      handler(e);
    }).then(function (u) { stop = u; if (done) u(); return u; });
  }

  function emit(event, payload) {
    return invoke('plugin:event|emit', { event: event, payload: payload === undefined ? null : payload });
  }

  function emitTo(target, event, payload) {
    return invoke('plugin:event|emit_to',
                  { target: target, event: event, payload: payload === undefined ? null : payload });
  }

  var api = {
    invoke: invoke,
    transformCallback: transformCallback,
    event: { listen: listen, once: once, emit: emit, emitTo: emitTo },
    listen: listen,
    once: once,
    emit: emit,
    emitTo: emitTo,
    __deliver: deliver
  };
  Object.defineProperty(window, '__QORN__', { value: api, writable: false, configurable: false, enumerable: true });
})();
)JS";

}  // namespace

std::string new_bridge_token() {
  std::random_device random;
  return fmt::format("{:08x}{:08x}{:08x}{:08x}", random(), random(), random(), random());
}

std::string bridge_script(const std::vector<std::string>& plugin_scripts, std::string_view token) {
  std::string script(kCore);
  constexpr std::string_view marker = "__QORN_TOKEN__";
  script.replace(script.find(marker), marker.size(), nlohmann::json(std::string(token)).dump());
  for (const auto& s : plugin_scripts) {
    if (s.empty()) continue;
    script += "try {\n";
    script += s;
    script += "\n} catch (e) { console.error('a plug-in script failed:', e); }\n";
  }
  return script;
}

std::string event_delivery_script(std::uint64_t handler, std::string_view event, std::uint64_t id,
                                  std::string_view payload_json) {
  // ensure_ascii keeps U+2028 and friends out of the script text.
  const std::string event_text = nlohmann::json(std::string(event)).dump(-1, ' ', true);
  return fmt::format("window.__QORN__ && window.__QORN__.__deliver({}, {{event: {}, id: {}, payload: {}}});", handler,
                     event_text, id, payload_json);
}

}  // namespace qorn::shell
