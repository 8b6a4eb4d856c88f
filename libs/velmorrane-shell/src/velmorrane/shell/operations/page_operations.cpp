/*
 * Calls from pages and events from windows and menus meet here on one shared OperationContext. A
 * call must find its table row and pass the argument checks before the handler runs with the
 * calling page's key. A navigation gives the window a new generation, which is how a late menu
 * event for an older page's item is told apart and dropped.
 */
#include "velmorrane/shell/operations/page_operations.hpp"

#include <new>

#include "velmorrane/base/json.hpp"

namespace velmorrane::shell {

PageOperations::PageOperations(OperationsHost host)
    : context_(std::make_unique<OperationContext>(std::move(host))) {}
PageOperations::~PageOperations() = default;

void PageOperations::run(const std::string& operation, const Json& args, const CallSite& site,
                         Responder respond) {
  const OperationRow* row = find_operation(operation);
  if (row == nullptr) return respond(fail(command_not_found_message(operation)));
  if (row->handler == nullptr) return respond(fail(refusal_of(*row)));
  if (auto checked = check_arguments(args); !checked) return respond(checked.take_error());
  static const Json none = Json::object();
  OperationArgs a(args.is_null() ? none : args, operation);
  if (auto known = a.only(row->keys); !known) return respond(known.take_error());
  // A page that asks for more than the process can hold gets an error; the
  // other windows go on.
  try {
    row->handler(*context_, a, OperationCall{site, context_->pages.key_of(site)}, respond);
  } catch (const std::bad_alloc&) {
    respond(fail("not enough memory for " + operation));
  }
}

void PageOperations::page_committed(const std::string& label) {
  // The generation moves on before the release, so the old page's keys already fail is_current
  // while its objects go.
  context_->pages.committed(label);
  context_->release_page(label);
}

void PageOperations::window_opened(const std::string& label) {
  if (context_->app_menu) context_->show_menu_bar(label);
  context_->emit_app_event("window-opened", {{"label", label}});
}

void PageOperations::window_closed(const std::string& label) {
  // With the label erased, current() reads generation 0, while committed pages start at 1.
  context_->pages.closed(label);
  context_->window_menus.erase(label);
  context_->release_page(label);
  context_->emit_app_event("window-closed", {{"label", label}});
}

void PageOperations::menu_item_activated(std::uint64_t id, std::optional<bool> checked) {
  auto* object = context_->objects.find_any(id);
  // An id can outlive its item: find_any gives null once it is closed, and an owner of generation
  // 3 fails when the window is at 4.
  if (object == nullptr || !object->menu || !context_->pages.is_current(object->owner)) return;
  // The new state is stored first, because node(id) is built from this same object.
  if (checked && object->menu->kind == MenuKind::Check) {
    object->menu->checked = *checked;
    context_->host.hooks.update_menu_item(context_->objects.node(id));
  }
  // To the document that made the item, as every delivery: {id}, and a check
  // item's state.
  Json fields = Json::object();
  if (object->menu->kind == MenuKind::Check) fields["checked"] = object->menu->checked;
  (void)context_->deliver({{.document = object->owner, .ids = {id}}}, MENU_EVENT, to_compact_json(fields));
}

}  // namespace velmorrane::shell
