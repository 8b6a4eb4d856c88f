// The one table of the shell's page operations. Each row names an operation
// once: its group, whether the group's default permission set grants it, the
// argument keys it takes, and what runs it or the fixed refusal a call gets.
// The permission catalogue, what the shell serves and the operations table of
// docs/page-operations.md all come from it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "velmorrane/shell/app.hpp"
#include "velmorrane/shell/operations/args.hpp"
#include "velmorrane/shell/operations/page_key.hpp"

namespace velmorrane::shell {

class OperationContext;

// One admitted call: where it comes from and the page that owns what it makes.
struct OperationCall {
  const CallSite& site;
  PageKey page;
};

// Runs one call and answers through the responder exactly once.
using OperationHandler = void (*)(OperationContext&, const OperationArgs&, const OperationCall&,
                                  const Responder&);

struct OperationRow {
  std::string name;   // "window.title"
  std::string group;  // "window"
  bool granted = false;
  std::vector<std::string_view> keys;
  OperationHandler handler = nullptr;
  // Without a handler: the page's error, "{key}" standing for the name.
  std::string refusal;
};

const std::vector<OperationRow>& operation_table();
// The row of `name`, or nullptr.
const OperationRow* find_operation(std::string_view name);
// What a call of a row without a handler gets.
std::string refusal_of(const OperationRow& row);

// A handler that answers with what `F` returns.
template <Result<Json> (*F)(OperationContext&, const OperationArgs&, const OperationCall&)>
void answer(OperationContext& context, const OperationArgs& args, const OperationCall& call,
            const Responder& respond) {
  respond(F(context, args, call));
}

// Rows of one group, as its file declares them.
class GroupRows {
 public:
  GroupRows(std::vector<OperationRow>& rows, std::string group) : rows_(rows), group_(std::move(group)) {}
  // Granted by the group's default set and served.
  void serve(std::string_view name, std::vector<std::string_view> keys, OperationHandler handler);
  // Served, but outside the default set: a program grants it by name.
  void serve_on_request(std::string_view name, std::vector<std::string_view> keys, OperationHandler handler);
  // Granted by the default set, yet every call gets `refusal`.
  void refuse(std::string_view name, std::string refusal);
  // Outside the default set and not served here.
  void withhold(std::initializer_list<std::string_view> names);

 private:
  std::vector<OperationRow>& rows_;
  std::string group_;
};

// Each group's rows, in the catalogue's order (one file per group).
void app_rows(GroupRows& rows);
void event_rows(GroupRows& rows);
void image_rows(GroupRows& rows);
void menu_rows(GroupRows& rows);
void path_rows(GroupRows& rows);
void resources_rows(GroupRows& rows);
void webview_rows(GroupRows& rows);
void window_rows(GroupRows& rows);
void dialog_rows(GroupRows& rows);

// The catalogue by group, as the permission set knows it.
struct OperationGroup {
  std::string name;                   // "window"
  std::vector<std::string> defaults;  // granted by the default set: "window.title", ...
  std::vector<std::string> others;    // withheld from the default set
};
const std::vector<OperationGroup>& operation_catalogue();
// The nine core groups, whose default sets pages of both programs get.
std::vector<std::string> core_groups();
// The groups of the shell's dialog, file-system, process and shell extensions.
std::vector<std::string> extension_groups();
// The union of the core groups' default sets (92 operations).
std::vector<std::string> core_default_operations();
// The dialog operations a page may be granted: "dialog.open", "dialog.message".
std::vector<std::string> dialog_operations();

// docs/page-operations.md's table of every operation, as Markdown.
std::string operations_markdown();

}  // namespace velmorrane::shell
