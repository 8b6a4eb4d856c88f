// application: who the program is, and its window-opened/closed events.
#include "velmorrane/base/os.hpp"
#include "velmorrane/shell/operations/context.hpp"

#ifndef VELMORRANE_SHELL_VERSION
// Used only when the build has not defined a version of its own.
#define VELMORRANE_SHELL_VERSION "0.0.0"
#endif

namespace velmorrane::shell {
namespace {

using Args = OperationArgs;
using Call = OperationCall;

// The handlers share one signature, unused parameters included, because the table at the end
// passes each of them to answer as a template argument.
Result<Json> version(OperationContext& o, const Args&, const Call&) { return Json(o.host.context.version); }
Result<Json> name(OperationContext& o, const Args&, const Call&) { return Json(o.host.context.product_name); }
Result<Json> identifier(OperationContext& o, const Args&, const Call&) {
  return Json(o.host.context.identifier);
}
// The version of the shell library, not of the program, which version gives.
Result<Json> shell_version(OperationContext&, const Args&, const Call&) {
  return Json(VELMORRANE_SHELL_VERSION);
}
Result<Json> bundle_type(OperationContext&, const Args&, const Call&) {
  auto program = base::executable_path();
  // Null covers two cases: the program's own path could not be found, or no bundle type is known
  // for it.
  auto kind = program ? bundle_type_of(*program) : std::nullopt;
  return kind ? Json(*kind) : Json(nullptr);
}
Result<Json> supports_multiple_windows(OperationContext&, const Args&, const Call&) { return Json(true); }

Result<Json> listen(OperationContext& o, const Args& a, const Call& c) {
  VELMORRANE_TRY(event, a.text("event", MAX_EVENT_NAME_BYTES));
  // The names are compared exactly, so "Window-Opened" is refused before any listener is added.
  if (event != "window-opened" && event != "window-closed")
    return a.invalid("event", "must be window-opened or window-closed");
  return o.listen(c, ListenerKind::Application, event);
}

// The kind has to be the one listen registers with, as both sides pass it on.
Result<Json> unlisten(OperationContext& o, const Args& a, const Call& c) {
  return o.unlisten(a, c, ListenerKind::Application);
}

}  // namespace

// Ties each operation's public name to its handler. The braces hold argument names, such as the
// "event" that listen reads; a handler that reads another key needs its row changed as well.
void app_rows(GroupRows& rows) {
  rows.serve("version", {}, answer<version>);
  rows.serve("name", {}, answer<name>);
  rows.serve("identifier", {}, answer<identifier>);
  rows.serve("shell_version", {}, answer<shell_version>);
  rows.serve("bundle_type", {}, answer<bundle_type>);
  rows.serve("supports_multiple_windows", {}, answer<supports_multiple_windows>);
  rows.serve("listen", {"event"}, answer<listen>);
  rows.serve("unlisten", {"id"}, answer<unlisten>);
  // Names without a handler here, listed apart from those served.
  rows.withhold({"show", "hide", "default_window_icon", "set_theme", "set_dock_visibility", "data_store_ids",
                 "remove_data_store"});
}

}  // namespace velmorrane::shell
