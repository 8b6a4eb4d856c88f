// resources: a page releases a native object it made.
#include "velmorrane/shell/operations/context.hpp"

namespace velmorrane::shell {
namespace {

Result<Json> close(OperationContext& o, const OperationArgs& a, const OperationCall& c) {
  VELMORRANE_TRY(id, a.integer("id", MAX_ID));
  // Drawn again without the object wherever a menu bar showed it.
  auto showing = o.windows_showing(id);
  if (auto closed = o.objects.close(c.page, id); !closed) return a.invalid("id", closed.error());
  o.forget_menus({id});
  for (const auto& label : showing) o.show_menu_bar(label);
  return Json(nullptr);
}

}  // namespace

void resources_rows(GroupRows& rows) { rows.serve("close", {"id"}, answer<close>); }

}  // namespace velmorrane::shell
