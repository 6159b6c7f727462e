// The event plug-in: the page's listen, unlisten, emit and emit_to.
#include <fmt/format.h>

#include "shell/app_core.hpp"
#include "shell/plugins/core_plugins.hpp"

namespace qorn::shell {
namespace {

// Shown to the page as it stands when valid_event_name refuses a name.
constexpr std::string_view kBadName = "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

// A missing or non-text "event" fails with json_arg's own error. A text that fails the name check
// gets kBadName.
Result<std::string> event_name(const PluginCall& call) {
  auto name = json_arg<std::string>(call.args, call.command, "event");
  if (!name) return name;
  if (!valid_event_name(*name)) return make_error(std::string(kBadName));
  return name;
}

// emit_to's target: a window label, or {"label": ...} (with any "kind"), or
// {"kind": "Any"} for every window.
Result<std::optional<std::string>> target_label(const PluginCall& call) {
  // Read as raw JSON because the target may be a text or an object.
  auto target = json_arg<nlohmann::json>(call.args, call.command, "target");
  if (!target) return std::move(target).take_error();
  if (target->is_string()) return std::optional<std::string>(target->get<std::string>());
  if (target->is_object()) {
    // A text label takes priority over kind when both are present.
    if (const auto l = target->find("label"); l != target->end() && l->is_string()) {
      return std::optional<std::string>(l->get<std::string>());
    }
    // {"kind": "Any"} without a label yields an empty optional, which emit treats as "no
    // particular window". Any other object falls through to the error.
    if (target->value("kind", "") == "Any") return std::optional<std::string>();
  }
  return make_error(fmt::format("invalid args `target` for command `{}`: expected a window label", call.command));
}

class EventPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "event"; }

  bool handle(PluginCall& call) override {
    AppCore& core = *call.app.core();
    if (call.command == "listen") {
      auto event = event_name(call);
      auto handler = json_arg<std::uint64_t>(call.args, call.command, "handler");
      // Both arguments are read before either is checked, so an event error is reported ahead of a
      // handler error.
      if (!event) return reject_call(call, event.error());
      if (!handler) return reject_call(call, handler.error());
      // The listener is keyed by event name, the calling window's label and the page-side handler
      // number; the result of listen_page is what the page receives.
      return resolve_call(call, core.events().listen_page(*event, call.window_label, *handler));
    }
    if (call.command == "unlisten") {
      auto event = event_name(call);
      auto id = json_arg<std::uint64_t>(call.args, call.command, "eventId");
      if (!event) return reject_call(call, event.error());
      if (!id) return reject_call(call, id.error());
      // Unlistening twice is harmless: the page's unlisten functions may run more than once.
      core.events().unlisten_page(*event, call.window_label, *id);
      return resolve_call(call, nullptr);
    }
    if (call.command == "emit" || call.command == "emit_to") {
      auto event = event_name(call);
      if (!event) return reject_call(call, event.error());
      // A payload may be left out; it becomes null when the event is emitted.
      auto payload = optional_json_arg<nlohmann::json>(call.args, call.command, "payload");
      if (!payload) return reject_call(call, payload.error());
      std::optional<std::string> label;
      // Plain emit leaves label empty and so targets no particular window. emit_to sets label from
      // the target, or leaves it empty for "Any".
      if (call.command == "emit_to") {
        auto target = target_label(call);
        if (!target) return reject_call(call, target.error());
        label = std::move(*target);
      }
      core.emit(std::move(label), std::move(*event), payload->value_or(nullptr));
      return resolve_call(call, nullptr);
    }
    // Any other command is left unanswered by this plug-in, which reports false instead.
    return false;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_event_plugin() { return std::make_unique<EventPlugin>(); }

}  // namespace qorn::shell
