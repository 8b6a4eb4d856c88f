// paths: well-known folders and path arithmetic; no file is read or written.
#include <unistd.h>

#include "velmorrane/base/os.hpp"
#include "velmorrane/shell/operations/context.hpp"

namespace velmorrane::shell {
namespace {

using Args = OperationArgs;
using Call = OperationCall;

std::string current_folder() {
  std::string buffer(MAX_PATH_BYTES, '\0');
  // getcwd fails when the folder has been deleted or its path with the ending zero passes
  // MAX_PATH_BYTES; "/" keeps the result absolute.
  if (::getcwd(buffer.data(), buffer.size()) == nullptr) return "/";
  // Going through c_str() cuts the text at its ending zero; the buffer itself would carry its zero
  // padding along.
  return buffer.c_str();
}

Result<Json> resolve_directory(OperationContext& o, const Args& a, const Call&) {
  VELMORRANE_TRY(name, a.text("directory", 32));
  VELMORRANE_TRY(relative, a.optional_path("path"));
  VELMORRANE_TRY(dirs, platform_directories(o.host.environment));
  std::string resources;
  // The host's own resource folder wins, and the folder of the running program stands in for it.
  if (o.host.resource_dir) {
    resources = o.host.resource_dir->string();
  } else if (auto program = base::executable_path()) {
    resources = program->parent_path().string();
  }
  auto base = base_directory(name, dirs, o.host.context.identifier, resources);
  if (!base) return a.invalid("directory", base.error());
  if (!relative) return Json(*base);
  // A path that climbs out, such as "../x", is reported against "path", an unknown folder name
  // against "directory".
  auto joined = join_under(*base, *relative);
  if (!joined) return a.invalid("path", joined.error());
  return Json(*joined);
}

Result<Json> resolve(OperationContext&, const Args& a, const Call&) {
  VELMORRANE_TRY(paths, a.paths("paths"));
  // From "/home/u", the parts "a" and "../b" give "/home/u/b".
  return Json(resolve_paths(paths, current_folder()));
}

Result<Json> join(OperationContext&, const Args& a, const Call&) {
  VELMORRANE_TRY(paths, a.paths("paths"));
  return Json(join_paths(paths));
}

// An operation on one path.
template <auto F>
Result<Json> one_path(OperationContext&, const Args& a, const Call&) {
  // F is fixed at compile time and its return type shapes the answer: text from normalize_path,
  // true or false from path_is_absolute.
  VELMORRANE_TRY(path, a.path("path"));
  return Json(F(path));
}

}  // namespace

void path_rows(GroupRows& rows) {
  // Each row lists the argument keys its handler reads, so a handler that reads a new key needs it
  // added here.
  rows.serve("resolve_directory", {"directory", "path"}, answer<resolve_directory>);
  rows.serve("resolve", {"paths"}, answer<resolve>);
  rows.serve("normalize", {"path"}, answer<one_path<&normalize_path>>);
  rows.serve("join", {"paths"}, answer<join>);
  rows.serve("dirname", {"path"}, answer<one_path<&path_dirname>>);
  rows.serve("extname", {"path"}, answer<one_path<&path_extname>>);
  rows.serve("basename", {"path"}, answer<one_path<&path_basename>>);
  rows.serve("is_absolute", {"path"}, answer<one_path<&path_is_absolute>>);
}

}  // namespace velmorrane::shell
