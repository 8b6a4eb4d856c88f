/*
 * Collects the rows of every group in GROUPS into one vector and answers questions about page
 * operations from it. The row functions fill it through GroupRows on the first call of
 * operation_table(), after which it does not change. The name index points into that vector and
 * the catalogue is sorted out of it, both also built once on first use. A row's handler says
 * whether a call is run, its granted flag whether the default set holds it; neither follows from
 * the other.
 */
#include "velmorrane/shell/operations/table.hpp"

#include <algorithm>
#include <map>

namespace velmorrane::shell {
namespace {

// refusal_of fills in the full name, so a call of fs.remove is told "Command fs.remove not found".
constexpr const char* NOT_FOUND = "Command {key} not found";

void tray_rows(GroupRows& rows) {
  // This shell has no tray: the group is in the catalogue, its plugin is not.
  for (auto name : {"create", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
                    "set_visible", "set_temp_dir", "set_icon_as_template", "set_icon_with_template",
                    "set_menu_on_left_click"})
    rows.refuse(name, "plugin tray not found");
}

// The extensions a program may carry whose operations no page is granted.
void fs_rows(GroupRows& rows) {
  rows.withhold({"read_file", "write_file", "read_dir", "remove", "rename", "mkdir"});
}
void process_rows(GroupRows& rows) { rows.withhold({"exit", "restart"}); }
void shell_rows(GroupRows& rows) { rows.withhold({"open", "execute", "spawn", "kill"}); }

struct Group {
  const char* name;
  void (*rows)(GroupRows&);
  bool core;
};
// The order here is the order of the table, the catalogue and the Markdown. A new group needs its
// row function and one entry here, under a name used once, since the catalogue files rows by group
// name.
constexpr Group GROUPS[] = {
    {"app", app_rows, true},        {"event", event_rows, true},     {"image", image_rows, true},
    {"menu", menu_rows, true},      {"path", path_rows, true},       {"resources", resources_rows, true},
    {"tray", tray_rows, true},      {"webview", webview_rows, true}, {"window", window_rows, true},
    {"dialog", dialog_rows, false}, {"fs", fs_rows, false},          {"process", process_rows, false},
    {"shell", shell_rows, false},
};

std::string markdown_cell(const OperationRow& row) {
  return row.handler != nullptr ? "served" : "refused: \"" + refusal_of(row) + "\"";
}

}  // namespace

// The keys are views, so their text must outlive the table, as string literals do. The handler
// must not be null, for a null one marks a refused row.
void GroupRows::serve(std::string_view name, std::vector<std::string_view> keys, OperationHandler handler) {
  rows_.push_back({.name = group_ + "." + std::string(name),
                   .group = group_,
                   .granted = true,
                   .keys = std::move(keys),
                   .handler = handler,
                   .refusal = {}});
}

void GroupRows::serve_on_request(std::string_view name, std::vector<std::string_view> keys,
                                 OperationHandler handler) {
  serve(name, std::move(keys), handler);
  // Relies on serve() having just appended its row at the back.
  rows_.back().granted = false;
}

void GroupRows::refuse(std::string_view name, std::string refusal) {
  rows_.push_back({.name = group_ + "." + std::string(name),
                   .group = group_,
                   .granted = true,
                   .keys = {},
                   .handler = nullptr,
                   .refusal = std::move(refusal)});
}

void GroupRows::withhold(std::initializer_list<std::string_view> names) {
  for (auto name : names) {
    refuse(name, NOT_FOUND);
    rows_.back().granted = false;
  }
}

std::string refusal_of(const OperationRow& row) {
  std::string text = row.refusal;
  // Only the first {key} is replaced, 5 being its length; a refusal without one, like the tray's,
  // is returned unchanged.
  if (auto at = text.find("{key}"); at != std::string::npos) text.replace(at, 5, row.name);
  return text;
}

const std::vector<OperationRow>& operation_table() {
  static const std::vector<OperationRow> table = [] {
    std::vector<OperationRow> rows;
    for (const auto& group : GROUPS) {
      GroupRows g(rows, group.name);
      group.rows(g);
    }
    return rows;
  }();
  return table;
}

const OperationRow* find_operation(std::string_view name) {
  static const std::map<std::string, const OperationRow*, std::less<>> index = [] {
    std::map<std::string, const OperationRow*, std::less<>> out;
    // The pointers stay valid because the table is a static that is not changed after it is built.
    // Were a name declared twice, emplace would keep the first row.
    for (const auto& row : operation_table()) out.emplace(row.name, &row);
    return out;
  }();
  auto found = index.find(name);
  return found == index.end() ? nullptr : found->second;
}

const std::vector<OperationGroup>& operation_catalogue() {
  static const std::vector<OperationGroup> catalogue = [] {
    std::vector<OperationGroup> out;
    // Every group gets its entry before the rows are filed, so the search below finds one for each
    // row and its result can be dereferenced unchecked.
    for (const auto& group : GROUPS) out.push_back({.name = group.name, .defaults = {}, .others = {}});
    for (const auto& row : operation_table()) {
      auto& group =
          *std::find_if(out.begin(), out.end(), [&](const OperationGroup& g) { return g.name == row.group; });
      (row.granted ? group.defaults : group.others).push_back(row.name);
    }
    return out;
  }();
  return catalogue;
}

std::vector<std::string> core_groups() {
  std::vector<std::string> out;
  for (const auto& group : GROUPS)
    if (group.core) out.emplace_back(group.name);
  return out;
}

std::vector<std::string> extension_groups() {
  std::vector<std::string> out;
  for (const auto& group : GROUPS)
    if (!group.core) out.emplace_back(group.name);
  return out;
}

// Goes by the grant, not the handler, so the refused tray operations are in the list too.
std::vector<std::string> core_default_operations() {
  std::vector<std::string> out;
  const auto core = core_groups();
  for (const auto& group : operation_catalogue())
    if (std::find(core.begin(), core.end(), group.name) != core.end())
      out.insert(out.end(), group.defaults.begin(), group.defaults.end());
  return out;
}

std::vector<std::string> dialog_operations() {
  std::vector<std::string> out;
  // A row without a handler could only answer with its refusal, so it is left out.
  for (const auto& row : operation_table())
    if (row.group == "dialog" && row.handler != nullptr) out.push_back(row.name);
  return out;
}

std::string operations_markdown() {
  std::string out =
      "| name | group | in the default set | arguments | an admitted call |\n"
      "|---|---|---|---|---|\n";
  for (const auto& row : operation_table()) {
    std::string keys;
    for (auto key : row.keys) keys += (keys.empty() ? "`" : ", `") + std::string(key) + "`";
    out += "| `" + row.name + "` | " + row.group + " | " + (row.granted ? "yes" : "no") + " | " +
           (keys.empty() ? "none" : keys) + " | " + markdown_cell(row) + " |\n";
  }
  return out;
}

}  // namespace velmorrane::shell
