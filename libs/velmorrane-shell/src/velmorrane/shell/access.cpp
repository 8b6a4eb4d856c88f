#include "velmorrane/shell/access.hpp"

#include <algorithm>
#include <optional>

#include "velmorrane/shell/url_parts.hpp"

namespace velmorrane::shell {
namespace {

// An address as the access rules judge it: with an authority and no user
// information (so "http://127.0.0.1:1@evil" never reads as a loopback host),
// a host, the port as written or the scheme's default ("*" in a pattern), and
// the path, "/" when empty.
std::optional<UrlParts> origin_parts(std::string_view url) {
  auto parts = split_url(url);
  if (!parts || !parts->has_authority || parts->has_user_info || parts->host.empty()) return std::nullopt;
  if (parts->port.empty()) parts->port = default_port(parts->scheme);
  if (parts->path.empty()) parts->path = "/";
  return parts;
}

bool path_admits(std::string_view pattern, std::string_view path) {
  if (pattern.empty() || pattern == "/" || pattern == "/**") return true;
  if (pattern.size() >= 3 && pattern.substr(pattern.size() - 3) == "/**") {
    auto prefix = pattern.substr(0, pattern.size() - 2);  // keeps the slash
    return path.substr(0, prefix.size()) == prefix || path == pattern.substr(0, pattern.size() - 3);
  }
  return pattern == path;
}

}  // namespace

bool is_shell_operation(std::string_view name) { return name.find('.') != std::string_view::npos; }

bool in_feature_group(std::string_view name) {
  auto dot = name.find('.');
  if (dot == std::string_view::npos) return false;
  const auto& groups = operation_catalogue();
  return std::any_of(groups.begin(), groups.end(),
                     [&](const OperationGroup& g) { return g.name == name.substr(0, dot); });
}

bool label_matches(std::string_view pattern, std::string_view label) {
  // Wildcard match with backtracking over the last star.
  size_t p = 0, l = 0, star = std::string_view::npos, mark = 0;
  while (l < label.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = l;
    } else if (p < pattern.size() && pattern[p] == label[l]) {
      ++p;
      ++l;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      l = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool is_app_origin_url(std::string_view url) {
  auto parts = origin_parts(url);
  return parts && parts->scheme == APP_SCHEME && parts->host == "localhost" && parts->port.empty();
}

bool same_origin(std::string_view a, std::string_view b) {
  auto first = origin_parts(a);
  auto second = origin_parts(b);
  if (!first || !second) return !first && !second && a == b;
  return first->scheme == second->scheme && first->host == second->host && first->port == second->port;
}

bool origin_admits(const OriginPattern& origin, std::string_view url) {
  if (origin.local) return is_app_origin_url(url);
  auto pattern = origin_parts(origin.url_pattern);
  auto page = origin_parts(url);
  if (!pattern || !page) return false;
  if (pattern->scheme != page->scheme || pattern->host != page->host) return false;
  if (pattern->port != "*" && pattern->port != page->port) return false;
  return path_admits(pattern->path, page->path);
}

Status judge_call(const AccessRules& rules, std::string_view operation, const CallSite& site) {
  auto refused = [&] { return fail("Command " + std::string(operation) + " not allowed by ACL"); };
  if (!site.main_frame) return refused();
  auto admits = [&](const AccessGrant& grant) {
    if (!origin_admits(grant.origin, site.frame_url)) return false;
    return std::any_of(grant.windows.begin(), grant.windows.end(),
                       [&](const std::string& pattern) { return label_matches(pattern, site.window_label); });
  };
  const std::vector<AccessGrant>* grants = &rules.own_commands;
  if (in_feature_group(operation)) {
    if (rules.denied.contains(operation)) return refused();
    auto found = rules.allowed.find(operation);
    if (found == rules.allowed.end()) return refused();
    grants = &found->second;
  } else if (!rules.judge_own_commands) {
    return {};
  }
  if (std::none_of(grants->begin(), grants->end(), admits)) return refused();
  return {};
}

AccessRules grant_operations(const std::vector<std::string>& operations,
                             const std::vector<AccessGrant>& grants) {
  AccessRules rules;
  for (const auto& op : operations) rules.allowed[op] = grants;
  return rules;
}

const std::vector<OperationGroup>& operation_catalogue() {
  static const std::vector<OperationGroup> catalogue = [] {
    struct Raw {
      const char* group;
      std::vector<const char*> defaults;
      std::vector<const char*> others;
    };
    const std::vector<Raw> raw = {
        {"app",
         {"version", "name", "identifier", "shell_version", "bundle_type", "supports_multiple_windows",
          "listen", "unlisten"},
         {"show", "hide", "default_window_icon", "set_theme", "set_dock_visibility", "data_store_ids",
          "remove_data_store"}},
        {"event", {"emit", "emit_to", "listen", "unlisten"}, {}},
        {"image", {"from_rgba", "from_bytes", "from_path", "rgba", "size"}, {}},
        {"menu",
         {"create",
          "create_default",
          "append",
          "prepend",
          "insert",
          "remove",
          "remove_at",
          "items",
          "get",
          "popup",
          "set_as_app_menu",
          "set_as_window_menu",
          "set_as_window_list_menu",
          "set_as_help_menu",
          "text",
          "set_text",
          "is_enabled",
          "set_enabled",
          "set_accelerator",
          "is_checked",
          "set_checked",
          "set_icon"},
         {}},
        {"path",
         {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
          "is_absolute"},
         {}},
        {"resources", {"close"}, {}},
        {"tray",
         {"create", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
          "set_visible", "set_temp_dir", "set_icon_as_template", "set_icon_with_template",
          "set_menu_on_left_click"},
         {}},
        {"webview",
         {"list", "position", "size", "toggle_inspector"},
         {"create", "close", "hide", "show", "set_position", "set_size", "set_focus", "set_zoom",
          "set_background_color", "set_auto_resize", "print", "reparent", "clear_browsing_data",
          "create_window"}},
        {"window",
         {"list",
          "inner_position",
          "outer_position",
          "inner_size",
          "outer_size",
          "scale_factor",
          "title",
          "theme",
          "is_fullscreen",
          "is_minimized",
          "is_maximized",
          "is_focused",
          "is_decorated",
          "is_resizable",
          "is_maximizable",
          "is_minimizable",
          "is_closable",
          "is_visible",
          "is_enabled",
          "is_always_on_top",
          "current_monitor",
          "primary_monitor",
          "monitor_from_point",
          "available_monitors",
          "cursor_position",
          "activity_name",
          "scene_identifier",
          "toggle_maximize_from_drag"},
         {"create",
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
          "set_cursor_visible"}},
        {"dialog", {}, {"open", "message", "save", "ask", "confirm"}},
        {"fs", {}, {"read_file", "write_file", "read_dir", "remove", "rename", "mkdir"}},
        {"process", {}, {"exit", "restart"}},
        {"shell", {}, {"open", "execute", "spawn", "kill"}},
    };
    std::vector<OperationGroup> out;
    for (const auto& r : raw) {
      OperationGroup g{.name = r.group, .defaults = {}, .others = {}};
      for (const char* op : r.defaults) g.defaults.push_back(std::string(r.group) + "." + op);
      for (const char* op : r.others) g.others.push_back(std::string(r.group) + "." + op);
      out.push_back(std::move(g));
    }
    return out;
  }();
  return catalogue;
}

std::vector<std::string> core_default_operations() {
  std::vector<std::string> ops;
  for (const auto& g : operation_catalogue()) ops.insert(ops.end(), g.defaults.begin(), g.defaults.end());
  return ops;
}

std::vector<std::string> dialog_operations() { return {"dialog.open", "dialog.message"}; }

}  // namespace velmorrane::shell
