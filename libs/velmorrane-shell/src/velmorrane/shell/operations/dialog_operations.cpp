// dialogs: the native file or folder chooser and message box, modal to the
// calling window; the reply comes when the user answers.
#include <map>

#include "velmorrane/shell/operations/context.hpp"

namespace velmorrane::shell {
namespace {

// An optional text member that must be one of `names`.
template <class T>
Result<std::optional<T>> named_option(const OperationArgs& a, std::string_view key,
                                      const std::map<std::string, T>& names) {
  // A value that is not listed is an error, while a missing one gives an empty optional, leaving
  // the default to the caller.
  VELMORRANE_TRY(text, a.optional_text(key, 32));
  if (!text) return std::optional<T>{};
  auto found = names.find(*text);
  if (found == names.end()) {
    std::string allowed;
    // The map iterates in key order, not in the order written at the call: the kinds of a message
    // box read "must be one of error, info, warning".
    for (const auto& [name, value] : names) allowed += (allowed.empty() ? "" : ", ") + name;
    return a.invalid(key, "must be one of " + allowed);
  }
  return std::optional<T>(found->second);
}

void open(OperationContext& o, const OperationArgs& a, const OperationCall& c, const Responder& respond) {
  // The arguments are read in a lambda because VELMORRANE_TRY returns the error from the function
  // around it. This handler returns void and has to answer through `respond`, so the error is
  // caught as a Result and passed on below.
  auto request = [&]() -> Result<FileDialogRequest> {
    VELMORRANE_TRY(directory, a.optional_flag("directory"));
    VELMORRANE_TRY(multiple, a.optional_flag("multiple"));
    // An explicit false is accepted, as it asks for what the chooser does anyway.
    if (multiple.value_or(false)) return a.invalid("multiple", "the chooser picks one file or folder");
    VELMORRANE_TRY(title, a.optional_text("title"));
    return FileDialogRequest{.directory = directory.value_or(false), .title = title.value_or("")};
  }();
  if (!request) return respond(request.take_error());
  // The responder is captured by copy because the answer may come after this function has
  // returned. No path is answered with null, which is not an error.
  o.host.hooks.choose_file(c.site.window_label, *request, [respond](std::optional<std::string> path) {
    respond(path ? Json(*path) : Json(nullptr));
  });
}

// Validates everything before the box is shown, in the same way as open. Only the message text is
// required: without the other members the box has an empty title, the Info kind and a single Ok
// button.
void message(OperationContext& o, const OperationArgs& a, const OperationCall& c, const Responder& respond) {
  auto request = [&]() -> Result<MessageDialogRequest> {
    VELMORRANE_TRY(text, a.text("message"));
    VELMORRANE_TRY(title, a.optional_text("title"));
    VELMORRANE_TRY(kind, named_option<MessageKind>(a, "kind",
                                                   {{"info", MessageKind::Info},
                                                    {"warning", MessageKind::Warning},
                                                    {"error", MessageKind::Error}}));
    VELMORRANE_TRY(buttons, named_option<MessageButtons>(a, "buttons",
                                                         {{"Ok", MessageButtons::Ok},
                                                          {"OkCancel", MessageButtons::OkCancel},
                                                          {"YesNo", MessageButtons::YesNo}}));
    return MessageDialogRequest{.title = title.value_or(""),
                                .message = text,
                                .kind = kind.value_or(MessageKind::Info),
                                .buttons = buttons.value_or(MessageButtons::Ok)};
  }();
  if (!request) return respond(request.take_error());
  o.host.hooks.show_message(c.site.window_label, *request,
                            [respond](bool accepted) { respond(Json(accepted)); });
}

}  // namespace

// The lists name the members each handler reads. "multiple" is among them although true is
// refused, so that the page gets the chooser's own explanation.
void dialog_rows(GroupRows& rows) {
  rows.serve_on_request("open", {"directory", "multiple", "title"}, open);
  rows.serve_on_request("message", {"message", "title", "kind", "buttons"}, message);
  rows.withhold({"save", "ask", "confirm"});
}

}  // namespace velmorrane::shell
