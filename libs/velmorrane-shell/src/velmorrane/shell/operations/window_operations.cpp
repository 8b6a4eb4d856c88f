// windows: readings of the windows, their monitors and the cursor, and the
// one change a page may make: the drag region's maximize toggle.
#include "velmorrane/shell/operations/context.hpp"
#include "velmorrane/shell/operations/geometry_json.hpp"

namespace velmorrane::shell {
namespace {

using Args = OperationArgs;
using Call = OperationCall;

// The left and top edges belong to the rectangle, the right and bottom ones do not. With one
// monitor at x 0, 1920 wide, and the next starting at x 1920, a point at x 1919 is on the first
// and one at x 1920 on the second alone.
bool holds(const Rect& r, const Point& p) {
  return p.x >= r.position.x && p.y >= r.position.y && p.x < r.position.x + r.size.width &&
         p.y < r.position.y + r.size.height;
}

// Turns a window the hook cannot read into an error with its label, so callers deal with a filled
// WindowInfo only.
Result<WindowInfo> info_of(OperationContext& o, const std::string& label) {
  auto info = o.host.hooks.window_info(label);
  if (!info) return fail("the window " + label + " cannot be read");
  return *info;
}

// One reading of the window named by `label` (else the calling one).
template <Json (*Pick)(const WindowInfo&)>
Result<Json> read(OperationContext& o, const Args& a, const Call& c) {
  // If window_arg fails, its error is the answer and the window is not read. Pick is a template
  // argument, so each reading becomes a plain function that answer<> can take without captured
  // state.
  VELMORRANE_TRY(label, o.window_arg(a, c));
  VELMORRANE_TRY(info, info_of(o, label));
  return Pick(info);
}

// Makes a Pick for read<> out of a field of WindowInfo, so fields that need no reshaping, such as
// title or focused, need no function of their own.
template <auto Member>
Json member(const WindowInfo& i) {
  return Json(i.*Member);
}
Json inner_position(const WindowInfo& i) { return point_json(i.inner.position); }
Json outer_position(const WindowInfo& i) { return point_json(i.outer.position); }
Json inner_size(const WindowInfo& i) { return extent_json(i.inner.size); }
Json outer_size(const WindowInfo& i) { return extent_json(i.outer.size); }
Json theme(const WindowInfo& i) { return Json(i.dark ? "dark" : "light"); }

// Plain label strings, unlike the web view list, whose entries are objects.
Result<Json> list(OperationContext& o, const Args&, const Call&) { return Json(o.host.window_labels()); }

Result<Json> current_monitor(OperationContext& o, const Args& a, const Call& c) {
  VELMORRANE_TRY(label, o.window_arg(a, c));
  VELMORRANE_TRY(info, info_of(o, label));
  auto monitors = o.host.hooks.monitors();
  // The window's info holds an index into the monitor list, and the list is read after it, so a
  // monitor unplugged in between can leave the index past the end. That case and a window without
  // a monitor both answer null rather than an error.
  if (!info.monitor || *info.monitor >= monitors.size()) return Json(nullptr);
  return monitor_json(monitors[*info.monitor]);
}

// The first monitor marked primary wins; the answer is null when none is.
Result<Json> primary_monitor(OperationContext& o, const Args&, const Call&) {
  for (const auto& m : o.host.hooks.monitors())
    if (m.primary) return monitor_json(m);
  return Json(nullptr);
}

Result<Json> monitor_from_point(OperationContext& o, const Args& a, const Call&) {
  VELMORRANE_TRY(x, a.number("x"));
  VELMORRANE_TRY(y, a.number("y"));
  // Where monitors overlap, as mirrored ones do, the first in the hook's order that holds the
  // point is given. A point on no monitor answers null.
  for (const auto& m : o.host.hooks.monitors())
    if (holds(m.bounds, {x, y})) return monitor_json(m);
  return Json(nullptr);
}

Result<Json> available_monitors(OperationContext& o, const Args&, const Call&) {
  Json out = Json::array();
  for (const auto& m : o.host.hooks.monitors()) out.push_back(monitor_json(m));
  return out;
}

Result<Json> cursor_position(OperationContext& o, const Args&, const Call&) {
  // An unreadable cursor is an error, unlike the single-monitor queries, which answer null when
  // nothing is found.
  auto at = o.host.hooks.cursor_position();
  if (!at) return fail("the cursor position cannot be read");
  return point_json(*at);
}

// What a double-click on a page's drag region does: a resizable window is
// maximized or, when it already is, restored; others stay as they are.
Result<Json> toggle_maximize_from_drag(OperationContext& o, const Args& a, const Call& c) {
  VELMORRANE_TRY(label, o.window_arg(a, c));
  VELMORRANE_TRY(info, info_of(o, label));
  // The new state is the opposite of the one just read: a maximized window is passed false,
  // another true. A window that cannot be resized is left alone, and the page still gets null, so
  // the answer does not tell the two cases apart.
  if (info.resizable) o.host.hooks.set_maximized(label, !info.maximized);
  return Json(nullptr);
}

}  // namespace

void window_rows(GroupRows& rows) {
  // Each row that names it gets its own copy, since serve() takes the keys by value; the view in
  // it points to a literal.
  const std::vector<std::string_view> label = {"label"};
  rows.serve("list", {}, answer<list>);
  rows.serve("inner_position", label, answer<read<inner_position>>);
  rows.serve("outer_position", label, answer<read<outer_position>>);
  rows.serve("inner_size", label, answer<read<inner_size>>);
  rows.serve("outer_size", label, answer<read<outer_size>>);
  rows.serve("scale_factor", label, answer<read<member<&WindowInfo::scale_factor>>>);
  rows.serve("title", label, answer<read<member<&WindowInfo::title>>>);
  rows.serve("theme", label, answer<read<theme>>);
  rows.serve("is_fullscreen", label, answer<read<member<&WindowInfo::fullscreen>>>);
  rows.serve("is_minimized", label, answer<read<member<&WindowInfo::minimized>>>);
  rows.serve("is_maximized", label, answer<read<member<&WindowInfo::maximized>>>);
  rows.serve("is_focused", label, answer<read<member<&WindowInfo::focused>>>);
  rows.serve("is_decorated", label, answer<read<member<&WindowInfo::decorated>>>);
  rows.serve("is_resizable", label, answer<read<member<&WindowInfo::resizable>>>);
  rows.serve("is_maximizable", label, answer<read<member<&WindowInfo::maximizable>>>);
  rows.serve("is_minimizable", label, answer<read<member<&WindowInfo::minimizable>>>);
  rows.serve("is_closable", label, answer<read<member<&WindowInfo::closable>>>);
  rows.serve("is_visible", label, answer<read<member<&WindowInfo::visible>>>);
  rows.serve("is_enabled", label, answer<read<member<&WindowInfo::enabled>>>);
  rows.serve("is_always_on_top", label, answer<read<member<&WindowInfo::always_on_top>>>);
  rows.serve("current_monitor", label, answer<current_monitor>);
  rows.serve("primary_monitor", {}, answer<primary_monitor>);
  rows.serve("monitor_from_point", {"x", "y"}, answer<monitor_from_point>);
  rows.serve("available_monitors", {}, answer<available_monitors>);
  rows.serve("cursor_position", {}, answer<cursor_position>);
  // Queries of platforms that have activities and scenes; this shell has none.
  rows.refuse("activity_name", "Command {key} not found");
  // Refused rather than withheld, so the name stays in the default set and an admitted call gets
  // this error with the name filled in.
  rows.refuse("scene_identifier", "Command {key} not found");
  rows.serve("toggle_maximize_from_drag", label, answer<toggle_maximize_from_drag>);
  // None of these has a handler; of the operations that change a window, toggle_maximize_from_drag
  // above is the only one served.
  rows.withhold({"create",
                 "close",
                 "destroy",
                 "show",
                 "hide",
                 "center",
                 "maximize",
                 "unmaximize",
                 "minimize",
                 "unminimize",
                 "toggle_maximize",
                 "set_focus",
                 "request_attention",
                 "set_position",
                 "set_size",
                 "set_min_size",
                 "set_max_size",
                 "set_size_constraints",
                 "start_dragging",
                 "start_resize_dragging",
                 "set_title",
                 "set_icon",
                 "set_decorations",
                 "set_shadow",
                 "set_effects",
                 "set_background_color",
                 "set_theme",
                 "set_title_bar_style",
                 "set_fullscreen",
                 "set_simple_fullscreen",
                 "set_always_on_top",
                 "set_always_on_bottom",
                 "set_visible_on_all_workspaces",
                 "set_skip_taskbar",
                 "set_content_protected",
                 "set_progress_bar",
                 "set_badge_count",
                 "set_badge_label",
                 "set_overlay_icon",
                 "set_resizable",
                 "set_maximizable",
                 "set_minimizable",
                 "set_closable",
                 "set_enabled",
                 "set_focusable",
                 "set_ignore_cursor_events",
                 "set_cursor_grab",
                 "set_cursor_icon",
                 "set_cursor_position",
                 "set_cursor_visible"});
}

}  // namespace velmorrane::shell
