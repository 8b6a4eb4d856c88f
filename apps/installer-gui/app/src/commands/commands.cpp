/*
 * Maps a command name from the page to its body, decodes the arguments and delivers the reply.
 * CommandDispatcher::invoke finds the Entry, then either runs its handler at once or hands it to
 * spawn_task_with_reply; a handler that takes arguments reads them through Args before it calls
 * its body. A decoding error goes back the same way as a body's own error, as a failed Reply.
 * Running tasks hold pointers into the table, so it must not change once built.
 */
#include "commands/commands.hpp"

#include <exception>
#include <functional>
#include <map>

#include "commands/command_bodies.hpp"
#include "runtime.hpp"
#include "velmorrane/base/text.hpp"

namespace velmorrane::installer {
namespace {

using commands::Reply;

// Decodes the named arguments of one call; the first bad one rejects the call
// with the shell's invalid-arguments message.
class Args {
 public:
  // Keeps references only, so the command name and the JSON must outlive this object. Both users
  // in invoke build it on the stack beside a call that lives longer.
  Args(const std::string& command, const Json& args) : command_(command), args_(args) {}

  // Null when the key is absent or the arguments are not an object. A key that is present with a
  // JSON null still yields a pointer, which is why the optional readers test is_null() themselves
  // while required_string reports a null as a wrong type.
  const Json* find(const std::string& key) const {
    if (!args_.is_object()) return nullptr;
    auto it = args_.find(key);
    return it == args_.end() ? nullptr : &*it;
  }

  Error invalid(const std::string& key, const std::string& error) const {
    return fail(shell::invalid_args_message(command_, key, error));
  }

  Result<std::string> required_string(const std::string& key) const {
    const Json* v = find(key);
    if (!v) return invalid(key, "missing required key " + key);
    if (!v->is_string()) return invalid(key, "invalid type: " + json_type_words(*v) + ", expected a string");
    return v->get<std::string>();
  }

  // A text that names a file: the same as a string, without a NUL.
  Result<std::string> required_path(const std::string& key) const {
    auto text = required_string(key);
    if (!text) return text;
    if (auto usable = check_path_text(*text); !usable) return invalid(key, usable.error());
    return text;
  }

  // Absent and null both give an empty optional, but a value of another type is an error and is
  // not taken as absent. An empty string counts as a value.
  Result<std::optional<std::string>> optional_string(const std::string& key) const {
    const Json* v = find(key);
    if (!v || v->is_null()) return std::optional<std::string>{};
    if (!v->is_string()) return invalid(key, "invalid type: " + json_type_words(*v) + ", expected a string");
    return std::optional<std::string>{v->get<std::string>()};
  }

  Result<std::optional<bool>> optional_bool(const std::string& key) const {
    const Json* v = find(key);
    if (!v || v->is_null()) return std::optional<bool>{};
    if (!v->is_boolean())
      return invalid(key, "invalid type: " + json_type_words(*v) + ", expected a boolean");
    return std::optional<bool>{v->get<bool>()};
  }

  // Leaves the type check to `decode` and wraps its error with the command and key, so the page
  // sees which argument was refused.
  template <class T>
  Result<T> required(const std::string& key, Result<T> (*decode)(const Json&)) const {
    const Json* v = find(key);
    if (!v) return invalid(key, "missing required key " + key);
    auto r = decode(*v);
    if (!r) return invalid(key, r.error());
    return r;
  }

  // All or nothing: the first element that fails to decode rejects the whole list, and the message
  // names the key but not the element's position. An empty array is accepted and gives an empty
  // vector, so a body that needs entries has to check for them.
  template <class T>
  Result<std::vector<T>> required_list(const std::string& key, Result<T> (*decode)(const Json&)) const {
    const Json* v = find(key);
    if (!v) return invalid(key, "missing required key " + key);
    if (!v->is_array()) return invalid(key, "invalid type: " + json_type_words(*v) + ", expected a sequence");
    std::vector<T> out;
    for (const auto& element : *v) {
      auto r = decode(element);
      if (!r) return invalid(key, r.error());
      out.push_back(std::move(*r));
    }
    return out;
  }

 private:
  const std::string& command_;
  const Json& args_;
};

// What a handler may touch besides its arguments. Made anew for each call; the state and the
// application belong to the caller and must outlive a running task.
struct Ctx {
  AppState& state;
  shell::Application& app;
};

using Handler = std::function<Reply(const Args&, Ctx&)>;

struct Entry {
  RunsOn runs_on;
  Handler handler;
};

// Declares `var` and leaves the enclosing handler with the error when decoding failed; afterwards
// `var` is dereferenced to reach the value. Handlers that use it spell out `-> Reply`, since their
// return statements differ in type and the lambda could not deduce one.
#define TRY_ARG(var, expr) \
  auto var = (expr);       \
  if (!var) return var.take_error();

// A vector of pairs and not a map, so that command_table() can report the order written here. The
// static is built on the first call and stays at one address, which the pointers from lookup()
// depend on. install_self_hosted and install_local are two names for one body.
const std::vector<std::pair<std::string, Entry>>& entries() {
  static const std::vector<std::pair<std::string, Entry>> table = {
      {"install_self_hosted",
       {RunsOn::Task, [](const Args&, Ctx& c) { return commands::install_self_hosted(c.state, c.app); }}},
      {"install_local",
       {RunsOn::Task, [](const Args&, Ctx& c) { return commands::install_self_hosted(c.state, c.app); }}},
      {"get_install_plan_cmd",
       {RunsOn::Task, [](const Args&, Ctx& c) { return commands::get_install_plan_cmd(c.state, c.app); }}},
      {"check_self_hosted_prerequisites_cmd",
       {RunsOn::Task,
        [](const Args&, Ctx& c) { return commands::check_self_hosted_prerequisites_cmd(c.state, c.app); }}},
      {"run_system_package_phase_cmd",
       {RunsOn::Task, [](const Args&, Ctx& c) { return commands::run_system_package_phase_cmd(c.state); }}},
      {"uninstall_self_hosted",
       {RunsOn::Task,
        [](const Args& a, Ctx& c) -> Reply {
          // A missing or null purgeData counts as false, so a purge has to be asked for
          // explicitly.
          TRY_ARG(purge, a.optional_bool("purgeData"));
          return commands::uninstall_self_hosted(c.state, purge->value_or(false));
        }}},
      {"uninstall_application",
       {RunsOn::Task, [](const Args&, Ctx& c) { return commands::uninstall_application(c.state, c.app); }}},
      {"set_pds_provider",
       {RunsOn::Inline,
        [](const Args& a, Ctx& c) -> Reply {
          // Arguments are decoded in order and the first failure returns: with a bad provider and
          // a bad customPdsUrl, only the provider is reported and the settings stay as they were.
          TRY_ARG(provider,
                  a.required<self_hosted::PdsProvider>("provider", &self_hosted::pds_provider_from_json));
          TRY_ARG(url, a.optional_string("customPdsUrl"));
          return commands::set_pds_provider(c.state, *provider, *url);
        }}},
      {"set_edge_hostname",
       {RunsOn::Inline,
        [](const Args& a, Ctx& c) -> Reply {
          TRY_ARG(name, a.required_string("edgeHostname"));
          return commands::set_edge_hostname(c.state, *name);
        }}},
      {"get_self_hosted_settings",
       {RunsOn::Inline, [](const Args&, Ctx& c) { return commands::get_self_hosted_settings(c.state); }}},
      {"open_self_hosted_edge",
       {RunsOn::Inline, [](const Args&, Ctx& c) { return commands::open_self_hosted_edge(c.state, c.app); }}},
      {"generate_identities",
       {RunsOn::Inline,
        [](const Args& a, Ctx& c) -> Reply {
          TRY_ARG(devices, a.required_list<Device>("devices", &device_from_json));
          return commands::generate_identities(c.state, *devices);
        }}},
      {"get_storage_step_context",
       {RunsOn::Inline, [](const Args&, Ctx& c) { return commands::get_storage_step_context(c.state); }}},
      {"set_triangle_node_storage",
       {RunsOn::Inline,
        [](const Args& a, Ctx& c) -> Reply {
          TRY_ARG(entries, a.required_list<NodeStorageEntry>("entries", &node_storage_entry_from_json));
          return commands::set_triangle_node_storage(c.state, *entries);
        }}},
      {"list_storage_roots_cmd",
       {RunsOn::Task, [](const Args&, Ctx&) -> Reply { return commands::list_storage_roots_cmd(); }}},
      {"list_storage_dir_children_cmd",
       {RunsOn::Task,
        [](const Args& a, Ctx&) -> Reply {
          // The path reader also turns down text with a NUL, which would cut the name short in a C
          // call.
          TRY_ARG(parent, a.required_path("parent"));
          return commands::list_storage_dir_children_cmd(*parent);
        }}},
      {"get_triangle_manifest",
       {RunsOn::Task, [](const Args&, Ctx& c) { return commands::get_triangle_manifest(c.state); }}},
      {"export_bundles",
       {RunsOn::Task, [](const Args&, Ctx& c) { return commands::export_bundles(c.state); }}},
      {"build_android_apk",
       {RunsOn::Task, [](const Args&, Ctx& c) { return commands::build_android_apk(c.state); }}},
      {"read_installer_log",
       {RunsOn::Task, [](const Args&, Ctx&) { return commands::read_installer_log(); }}},
      {"discover_tailscale_devices",
       {RunsOn::Task, [](const Args&, Ctx&) { return commands::discover_tailscale_devices(); }}},
  };
  return table;
}

#undef TRY_ARG

// Exact, case-sensitive match by linear scan. The pointer stays valid for the rest of the run
// because it refers into the static table.
const Entry* lookup(const std::string& name) {
  for (const auto& [n, e] : entries())
    if (n == name) return &e;
  return nullptr;
}

}  // namespace

// Derived from entries(), so names, order and thread choice cannot drift from what the dispatcher
// really does.
const std::vector<CommandInfo>& command_table() {
  static const std::vector<CommandInfo> infos = [] {
    std::vector<CommandInfo> out;
    for (const auto& [n, e] : entries()) out.push_back({n, e.runs_on});
    return out;
  }();
  return infos;
}

void spawn_task_with_reply(Runtime& runtime, std::function<Result<Json>()> body, shell::Responder respond) {
  runtime.spawn([body = std::move(body), respond = std::move(respond)] {
    // A placeholder that either path below replaces: the body's result or the description of what
    // it threw.
    Result<Json> reply = fail("command ended without a reply");
    try {
      reply = body();
    } catch (...) {
      // Whatever went wrong inside a task, the page still gets one answer.
      reply = fail(describe_current_exception());
    }
    // Stands outside the try block, so an exception thrown by respond itself cannot lead to a
    // second answer.
    respond(std::move(reply));
  });
}

shell::InvokeHandler command_handler(AppState& state, shell::Application& app) {
  // The handler captures the bare pointer, so copies of it share this one dispatcher.
  auto* dispatcher = new CommandDispatcher(state, app);
  return [dispatcher](const shell::Invocation& call, const shell::Responder& respond) {
    return dispatcher->invoke(call, respond);
  };
}

// True means the call has been answered or a task will answer it, including calls refused for bad
// arguments. False means respond was not used and the caller must deal with the unknown name.
bool CommandDispatcher::invoke(const shell::Invocation& call, const shell::Responder& respond) {
  const Entry* entry = lookup(call.command);
  if (!entry) return false;
  // Named arguments come as one object (or none at all); any other value
  // would otherwise read as every argument missing.
  if (!call.args.is_null() && !call.args.is_object()) {
    respond(fail(shell::invalid_args_message(
        call.command, "args", "expected an object of named arguments, found " + json_type_words(call.args))));
    return true;
  }
  if (entry->runs_on == RunsOn::Inline) {
    // A failure inside an inline body ends the program, as a broken lock on
    // the main thread must.
    Ctx ctx{state_, app_};
    Args args(call.command, call.args);
    // The reply is sent before invoke returns, so a slow inline body holds up the calling thread.
    respond(entry->handler(args, ctx));
    return true;
  }
  // `call` is captured by copy because the task can outlive this function, and Args then refers to
  // that copy. `this` is captured bare, so the dispatcher must outlive its tasks. Arguments are
  // decoded inside the task, so a bad one is reported after invoke has already returned true.
  spawn_task_with_reply(
      Runtime::shared(),
      [this, entry, call]() -> Result<Json> {
        Ctx ctx{state_, app_};
        Args args(call.command, call.args);
        return entry->handler(args, ctx);
      },
      respond);
  return true;
}

}  // namespace velmorrane::installer
