#include "explorer/access_rules.hpp"

#include <array>

#include "explorer/url_parts.hpp"
#include "velmorrane/base/edge_host.hpp"

namespace velmorrane::explorer {
namespace {

constexpr bool ALLOWED = true;
constexpr bool WITHHELD = false;

// Ordered by group, then as the group lists them.
const std::vector<CatalogueEntry> CATALOGUE = {
    // Application: identity and listeners; nothing that changes the app.
    {"app", "name", ALLOWED},
    {"app", "version", ALLOWED},
    {"app", "identifier", ALLOWED},
    {"app", "shell_version", ALLOWED},
    {"app", "package_kind", ALLOWED},
    {"app", "supports_multiple_windows", ALLOWED},
    {"app", "add_listener", ALLOWED},
    {"app", "remove_listener", ALLOWED},
    {"app", "show", WITHHELD},
    {"app", "hide", WITHHELD},
    {"app", "default_window_icon", WITHHELD},
    {"app", "set_theme", WITHHELD},
    {"app", "set_dock_visibility", WITHHELD},
    {"app", "data_store_ids", WITHHELD},
    {"app", "remove_data_store", WITHHELD},
    // Events.
    {"event", "emit", ALLOWED},
    {"event", "emit_to", ALLOWED},
    {"event", "listen", ALLOWED},
    {"event", "unlisten", ALLOWED},
    // Images.
    {"image", "from_rgba", ALLOWED},
    {"image", "from_bytes", ALLOWED},
    {"image", "from_file", ALLOWED},
    {"image", "rgba", ALLOWED},
    {"image", "size", ALLOWED},
    // Menus.
    {"menu", "create", ALLOWED},
    {"menu", "create_default", ALLOWED},
    {"menu", "append", ALLOWED},
    {"menu", "prepend", ALLOWED},
    {"menu", "insert", ALLOWED},
    {"menu", "remove", ALLOWED},
    {"menu", "remove_at", ALLOWED},
    {"menu", "items", ALLOWED},
    {"menu", "find", ALLOWED},
    {"menu", "popup", ALLOWED},
    {"menu", "set_app_menu", ALLOWED},
    {"menu", "set_window_menu", ALLOWED},
    {"menu", "set_app_window_menu", ALLOWED},
    {"menu", "set_app_help_menu", ALLOWED},
    {"menu", "text", ALLOWED},
    {"menu", "set_text", ALLOWED},
    {"menu", "is_enabled", ALLOWED},
    {"menu", "set_enabled", ALLOWED},
    {"menu", "set_accelerator", ALLOWED},
    {"menu", "is_checked", ALLOWED},
    {"menu", "set_checked", ALLOWED},
    {"menu", "set_icon", ALLOWED},
    // Paths: computed only, no file is touched.
    {"path", "base_directory", ALLOWED},
    {"path", "resolve", ALLOWED},
    {"path", "normalize", ALLOWED},
    {"path", "join", ALLOWED},
    {"path", "parent", ALLOWED},
    {"path", "extension", ALLOWED},
    {"path", "file_name", ALLOWED},
    {"path", "is_absolute", ALLOWED},
    // Native objects made for a page.
    {"resources", "release", ALLOWED},
    // Tray.
    {"tray", "create", ALLOWED},
    {"tray", "find", ALLOWED},
    {"tray", "remove", ALLOWED},
    {"tray", "set_icon", ALLOWED},
    {"tray", "set_menu", ALLOWED},
    {"tray", "set_tooltip", ALLOWED},
    {"tray", "set_title", ALLOWED},
    {"tray", "set_visible", ALLOWED},
    {"tray", "set_temp_dir", ALLOWED},
    {"tray", "set_icon_as_template", ALLOWED},
    {"tray", "set_icon_with_template", ALLOWED},
    {"tray", "set_menu_on_left_click", ALLOWED},
    // Web views: reading, and the inspector.
    {"webview", "list", ALLOWED},
    {"webview", "position", ALLOWED},
    {"webview", "size", ALLOWED},
    {"webview", "toggle_inspector", ALLOWED},
    {"webview", "create", WITHHELD},
    {"webview", "create_window", WITHHELD},
    {"webview", "close", WITHHELD},
    {"webview", "hide", WITHHELD},
    {"webview", "show", WITHHELD},
    {"webview", "set_position", WITHHELD},
    {"webview", "set_size", WITHHELD},
    {"webview", "set_focus", WITHHELD},
    {"webview", "set_zoom", WITHHELD},
    {"webview", "set_background_color", WITHHELD},
    {"webview", "set_auto_resize", WITHHELD},
    {"webview", "print", WITHHELD},
    {"webview", "move_to_window", WITHHELD},
    {"webview", "clear_browsing_data", WITHHELD},
    // Windows: reading, and the maximize toggle of drag regions.
    {"window", "labels", ALLOWED},
    {"window", "inner_position", ALLOWED},
    {"window", "outer_position", ALLOWED},
    {"window", "inner_size", ALLOWED},
    {"window", "outer_size", ALLOWED},
    {"window", "scale_factor", ALLOWED},
    {"window", "title", ALLOWED},
    {"window", "theme", ALLOWED},
    {"window", "is_fullscreen", ALLOWED},
    {"window", "is_minimized", ALLOWED},
    {"window", "is_maximized", ALLOWED},
    {"window", "is_focused", ALLOWED},
    {"window", "is_decorated", ALLOWED},
    {"window", "is_resizable", ALLOWED},
    {"window", "is_maximizable", ALLOWED},
    {"window", "is_minimizable", ALLOWED},
    {"window", "is_closable", ALLOWED},
    {"window", "is_visible", ALLOWED},
    {"window", "is_enabled", ALLOWED},
    {"window", "is_always_on_top", ALLOWED},
    {"window", "current_monitor", ALLOWED},
    {"window", "primary_monitor", ALLOWED},
    {"window", "monitor_at_point", ALLOWED},
    {"window", "monitors", ALLOWED},
    {"window", "cursor_position", ALLOWED},
    {"window", "activity_name", ALLOWED},
    {"window", "scene_identifier", ALLOWED},
    {"window", "drag_region_toggle_maximize", ALLOWED},
    {"window", "create", WITHHELD},
    {"window", "close", WITHHELD},
    {"window", "destroy", WITHHELD},
    {"window", "show", WITHHELD},
    {"window", "hide", WITHHELD},
    {"window", "center", WITHHELD},
    {"window", "maximize", WITHHELD},
    {"window", "unmaximize", WITHHELD},
    {"window", "minimize", WITHHELD},
    {"window", "unminimize", WITHHELD},
    {"window", "toggle_maximize", WITHHELD},
    {"window", "set_focus", WITHHELD},
    {"window", "request_attention", WITHHELD},
    {"window", "set_position", WITHHELD},
    {"window", "set_size", WITHHELD},
    {"window", "set_min_size", WITHHELD},
    {"window", "set_max_size", WITHHELD},
    {"window", "set_size_constraints", WITHHELD},
    {"window", "start_move", WITHHELD},
    {"window", "start_resize", WITHHELD},
    {"window", "set_title", WITHHELD},
    {"window", "set_icon", WITHHELD},
    {"window", "set_decorations", WITHHELD},
    {"window", "set_shadow", WITHHELD},
    {"window", "set_effects", WITHHELD},
    {"window", "set_background_color", WITHHELD},
    {"window", "set_theme", WITHHELD},
    {"window", "set_title_bar_style", WITHHELD},
    {"window", "set_fullscreen", WITHHELD},
    {"window", "set_simple_fullscreen", WITHHELD},
    {"window", "set_always_on_top", WITHHELD},
    {"window", "set_always_on_bottom", WITHHELD},
    {"window", "set_on_all_workspaces", WITHHELD},
    {"window", "set_skip_taskbar", WITHHELD},
    {"window", "set_content_protected", WITHHELD},
    {"window", "set_progress_bar", WITHHELD},
    {"window", "set_badge_count", WITHHELD},
    {"window", "set_badge_label", WITHHELD},
    {"window", "set_overlay_icon", WITHHELD},
    {"window", "set_resizable", WITHHELD},
    {"window", "set_maximizable", WITHHELD},
    {"window", "set_minimizable", WITHHELD},
    {"window", "set_closable", WITHHELD},
    {"window", "set_enabled", WITHHELD},
    {"window", "set_focusable", WITHHELD},
    {"window", "set_ignore_cursor_events", WITHHELD},
    {"window", "set_cursor_grab", WITHHELD},
    {"window", "set_cursor_icon", WITHHELD},
    {"window", "set_cursor_position", WITHHELD},
    {"window", "set_cursor_visible", WITHHELD},
};

constexpr std::array<std::string_view, 9> FEATURE_GROUPS = {
    "app", "event", "image", "menu", "path", "resources", "tray", "webview", "window"};

// The pages a grant admits, in the order they are granted; std::nullopt stands
// for the app-private origin.
std::vector<std::optional<std::string>> granted_origins() {
  return {std::nullopt,
          "http://127.0.0.1:35480",
          "http://127.0.0.1:35480/**",
          "http://localhost:35480",
          "http://localhost:35480/**",
          "http://127.0.0.1:*",
          "http://localhost:*",
          "http://" + std::string(DEFAULT_EDGE_HOSTNAME) + ":*"};
}

const std::vector<std::string> WINDOW_PATTERNS = {"content-*", "main"};

bool admits(const RemoteOrigin& origin, const UrlParts& page) {
  return page.has_authority && page.scheme == origin.scheme && page.host == origin.host &&
         (!origin.port || page.port == origin.port);
}

bool same_origin(const UrlParts& a, const UrlParts& b) {
  return a.has_authority && b.has_authority && a.scheme == b.scheme && a.host == b.host &&
         a.port == b.port;
}

bool any_match(const std::vector<std::string>& patterns, std::string_view label) {
  for (const auto& p : patterns)
    if (wildcard_match(p, label)) return true;
  return false;
}

}  // namespace

const std::vector<CatalogueEntry>& permission_catalogue() { return CATALOGUE; }

std::string operation_key(std::string_view group, std::string_view name) {
  return std::string(group) + ":" + std::string(name);
}

std::optional<std::string_view> feature_group_of(std::string_view key) {
  auto colon = key.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  for (auto group : FEATURE_GROUPS)
    if (key.substr(0, colon) == group) return group;
  return std::nullopt;
}

Result<RemoteOrigin> compile_remote_origin(std::string_view pattern) {
  RemoteOrigin origin;
  origin.pattern = std::string(pattern);
  auto bad = [&] { return fail("invalid URL pattern " + std::string(pattern)); };
  auto sep = pattern.find("://");
  if (sep == std::string_view::npos || sep == 0) return bad();
  origin.scheme = std::string(pattern.substr(0, sep));
  std::string_view rest = pattern.substr(sep + 3);
  auto slash = rest.find('/');
  std::string_view path = slash == std::string_view::npos ? "" : rest.substr(slash);
  if (path != "" && path != "/" && path != "/**") return bad();
  std::string_view authority = rest.substr(0, slash);
  auto colon = authority.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return bad();
  origin.host = std::string(authority.substr(0, colon));
  std::string_view port = authority.substr(colon + 1);
  if (port == "*") return origin;
  auto parsed = split_url("http://h:" + std::string(port) + "/");
  if (port.empty() || !parsed || !parsed->port) return bad();
  origin.port = parsed->port;
  return origin;
}

Result<AccessRules> explorer_access_rules() {
  std::vector<AccessGrant> grants;
  for (const auto& origin : granted_origins()) {
    AccessGrant grant;
    if (origin) {
      auto compiled = compile_remote_origin(*origin);
      if (!compiled) return compiled.take_error();
      grant.remote = std::move(*compiled);
    }
    grant.window_patterns = WINDOW_PATTERNS;
    grants.push_back(std::move(grant));
  }
  AccessRules rules;
  for (const auto& entry : CATALOGUE)
    if (entry.in_default_set) rules.allowed.emplace(operation_key(entry.group, entry.name), grants);
  return rules;
}

bool wildcard_match(std::string_view pattern, std::string_view text) {
  // Greedy matching with one back-tracking point per "*".
  size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

Status judge_call(const AccessRules& rules, const Call& call, std::string_view app_origin) {
  if (!rules.covers_own_operations && !feature_group_of(call.key)) return {};
  auto refused = [&] { return fail("Command " + call.key + " not allowed by ACL"); };
  if (rules.denied.count(call.key)) return refused();
  auto allowed = rules.allowed.find(call.key);
  if (allowed == rules.allowed.end()) return refused();
  auto page = split_url(call.page_url);
  if (!page) return refused();
  auto app = split_url(app_origin);
  for (const auto& grant : allowed->second) {
    bool origin_ok = grant.remote ? admits(*grant.remote, *page) : (app && same_origin(*app, *page));
    if (!origin_ok) continue;
    if (any_match(grant.window_patterns, call.window_label) ||
        any_match(grant.webview_patterns, call.webview_label))
      return {};
  }
  return refused();
}

}  // namespace velmorrane::explorer
