// web views: each window holds one, under the window's label.
#include "velmorrane/shell/operations/context.hpp"
#include "velmorrane/shell/operations/geometry_json.hpp"

namespace velmorrane::shell {
namespace {

using Args = OperationArgs;
using Call = OperationCall;

// A web view has no label of its own here, so each entry gives the window's label under both keys.
Result<Json> list(OperationContext& o, const Args&, const Call&) {
  Json out = Json::array();
  for (const auto& label : o.host.window_labels()) out.push_back({{"label", label}, {"window", label}});
  return out;
}

// Shared by position and size: the label argument is resolved to a window first, and a hook that
// has no bounds to give becomes an error naming that label.
Result<Rect> bounds(OperationContext& o, const Args& a, const Call& c) {
  VELMORRANE_TRY(label, o.window_arg(a, c));
  auto found = o.host.hooks.webview_bounds(label);
  if (!found) return fail("the web view " + label + " cannot be read");
  return *found;
}

Result<Json> position(OperationContext& o, const Args& a, const Call& c) {
  VELMORRANE_TRY(rect, bounds(o, a, c));
  return point_json(rect.position);
}

Result<Json> size(OperationContext& o, const Args& a, const Call& c) {
  VELMORRANE_TRY(rect, bounds(o, a, c));
  return extent_json(rect.size);
}

Result<Json> toggle_inspector(OperationContext& o, const Args& a, const Call& c) {
  VELMORRANE_TRY(label, o.window_arg(a, c));
  // The hook's own error is passed on to the page; success answers null.
  if (auto toggled = o.host.hooks.toggle_inspector(label); !toggled) return fail(toggled.error());
  return Json(nullptr);
}

}  // namespace

void webview_rows(GroupRows& rows) {
  rows.serve("list", {}, answer<list>);
  rows.serve("position", {"label"}, answer<position>);
  rows.serve("size", {"label"}, answer<size>);
  rows.serve("toggle_inspector", {"label"}, answer<toggle_inspector>);
  // Outside the default set and without handlers: a call of webview.print, for one, is refused
  // with "Command webview.print not found".
  rows.withhold({"create", "close", "hide", "show", "set_position", "set_size", "set_focus", "set_zoom",
                 "set_background_color", "set_auto_resize", "print", "reparent", "clear_browsing_data",
                 "create_window"});
}

}  // namespace velmorrane::shell
