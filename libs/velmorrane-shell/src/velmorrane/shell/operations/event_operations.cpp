// events: pages listen for named events and emit them to every listener or
// to the pages of one window.
#include "velmorrane/base/json.hpp"
#include "velmorrane/shell/operations/context.hpp"

namespace velmorrane::shell {
namespace {

using Args = OperationArgs;
using Call = OperationCall;

// Shared by emit and emit_to, which differ only in `target`: without one, listeners in all windows
// are reached.
Result<Json> emit_event(OperationContext& o, const Args& a, const Call& c,
                        const std::optional<std::string>& target) {
  VELMORRANE_TRY(name, o.event_arg(a));
  const Json* payload = a.raw("payload");
  // A missing payload is sent as null, so listeners cannot tell it from an explicit null.
  auto text = payload ? to_compact_json(*payload) : std::string("null");
  // Measured on the serialized text, quotes and escapes included: a string of 65534 plain ASCII
  // characters makes 65536 bytes and just passes.
  if (text.size() > MAX_PAYLOAD_BYTES)
    return a.invalid("payload", "longer than " + std::to_string(MAX_PAYLOAD_BYTES) + " bytes as JSON");
  // Sent once to each listening document, charged to the emitting page.
  if (auto sent = o.deliver(o.events.documents_of(ListenerKind::Page, name, target), PAGE_EVENT,
                            event_fields(name, text), &c.page);
      !sent)
    return sent.take_error();
  return Json(nullptr);
}

Result<Json> emit(OperationContext& o, const Args& a, const Call& c) {
  return emit_event(o, a, c, std::nullopt);
}

Result<Json> emit_to(OperationContext& o, const Args& a, const Call& c) {
  VELMORRANE_TRY(target, a.text("target", MAX_LABEL_BYTES));
  // Without this test a mistyped label would simply match no listeners, and the page would not
  // learn why nothing arrived. An open window that has no listener for the event is not an error.
  if (!o.is_open(target)) return a.invalid("target", "no window labelled " + target);
  return emit_event(o, a, c, target);
}

Result<Json> listen(OperationContext& o, const Args& a, const Call& c) {
  VELMORRANE_TRY(name, o.event_arg(a));
  // The id answered here is what unlisten expects, and it also comes with each delivery to tell
  // the page which of its listeners are meant.
  VELMORRANE_TRY(id, o.events.listen(c.page, ListenerKind::Page, name));
  return Json(id);
}

Result<Json> unlisten(OperationContext& o, const Args& a, const Call& c) {
  VELMORRANE_TRY(id, a.integer("id", MAX_ID));
  if (auto done = o.events.unlisten(c.page, ListenerKind::Page, id); !done)
    return a.invalid("id", done.error());
  return Json(nullptr);
}

}  // namespace

void event_rows(GroupRows& rows) {
  rows.serve("emit", {"event", "payload"}, answer<emit>);
  rows.serve("emit_to", {"target", "event", "payload"}, answer<emit_to>);
  rows.serve("listen", {"event"}, answer<listen>);
  rows.serve("unlisten", {"id"}, answer<unlisten>);
}

}  // namespace velmorrane::shell
