/*
 * Paths are handled as text alone: no function here asks whether a file exists or follows a link.
 * Normalizing comes first in the dirname, basename and join_under steps, so they meet no empty
 * parts or trailing slash, and ".." only at the front of a relative path. Named folders are looked
 * up in the BaseDirectories the caller passes in.
 */
#include "velmorrane/shell/operations/paths.hpp"

#include <cstdlib>

namespace velmorrane::shell {

EnvironmentReader process_environment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    // The text is copied, since a later change to the environment may overwrite what getenv points
    // to. A variable set to nothing gives an empty string, not nullopt.
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
}

const std::vector<std::string>& base_directory_names() {
  // These names feed the error text of base_directory and must stay in step with its comparisons.
  static const std::vector<std::string> names = {
      "home",    "config", "data",  "cache",      "log",      "temp",      "document", "download", "desktop",
      "picture", "audio",  "video", "app_config", "app_data", "app_cache", "app_log",  "resource"};
  return names;
}

Result<std::string> base_directory(const std::string& name, const BaseDirectories& d,
                                   const std::string& identifier, const std::string& resource_dir) {
  auto app = [&](const std::string& base) { return normalize_path(base + "/" + identifier); };
  if (name == "home") return d.home;
  if (name == "config") return d.config;
  if (name == "data") return d.data;
  if (name == "cache") return d.cache;
  if (name == "log") return d.log;
  if (name == "temp") return d.temp;
  if (name == "document") return d.document;
  if (name == "download") return d.download;
  if (name == "desktop") return d.desktop;
  if (name == "picture") return d.picture;
  if (name == "audio") return d.audio;
  if (name == "video") return d.video;
  if (name == "app_config") return app(d.config);
  if (name == "app_data") return app(d.data);
  if (name == "app_cache") return app(d.cache);
  if (name == "app_log") return app(d.log);
  if (name == "resource") return resource_dir;
  std::string all;
  for (const auto& n : base_directory_names()) all += (all.empty() ? "" : ", ") + n;
  return fail("must be one of " + all);
}

std::string normalize_path(const std::string& path) {
  if (path.empty()) return ".";
  const bool absolute = path.front() == '/';
  std::vector<std::string> kept;
  std::size_t start = 0;
  while (start <= path.size()) {
    auto slash = path.find('/', start);
    auto part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part == "..") {
      // A ".." cancels the last kept name. With none left, a relative path keeps it and an
      // absolute one drops it, as nothing lies above the root: "a/../../b" gives "../b",
      // "/a/../../b" gives "/b".
      if (!kept.empty() && kept.back() != "..")
        kept.pop_back();
      else if (!absolute)
        kept.push_back(part);
    } else if (!part.empty() && part != ".") {
      kept.push_back(part);
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) out += (i ? "/" : "") + kept[i];
  // "a/.." leaves no parts and becomes ".", while "/a/.." still has its leading slash.
  return out.empty() ? "." : out;
}

std::string join_paths(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& p : parts) {
    if (p.empty()) continue;
    // A later absolute part does not start the path afresh, unlike in resolve_paths: "/a" and "/b"
    // join to "/a/b".
    joined += (joined.empty() ? "" : "/") + p;
  }
  return normalize_path(joined);
}

std::string resolve_paths(const std::vector<std::string>& parts, const std::string& cwd) {
  std::vector<std::string> used;
  bool absolute = false;
  // Each part goes in at the front to keep the given order, and the absolute part that ends the
  // loop is included: "/a", "/b", "c" gives "/b/c".
  for (auto p = parts.rbegin(); p != parts.rend() && !absolute; ++p) {
    if (p->empty()) continue;
    used.insert(used.begin(), *p);
    absolute = path_is_absolute(*p);
  }
  if (!absolute) used.insert(used.begin(), cwd);
  return normalize_path(join_paths(used));
}

std::string path_dirname(const std::string& path) {
  auto n = normalize_path(path);
  if (n == "/" || n == ".") return n;
  auto slash = n.rfind('/');
  if (slash == std::string::npos) return n == ".." ? ".." : ".";
  // In normalized text a last ".." means that all parts are "..", so going up adds one more
  // instead of removing one.
  if (n.substr(slash + 1) == "..") return n + "/..";
  // For "/a" the text before the slash is empty, so the root is named outright.
  return slash == 0 ? "/" : n.substr(0, slash);
}

std::string path_basename(const std::string& path) {
  auto n = normalize_path(path);
  if (n == "/") return "";
  auto slash = n.rfind('/');
  return slash == std::string::npos ? n : n.substr(slash + 1);
}

std::string path_extname(const std::string& path) {
  auto base = path_basename(path);
  auto dot = base.rfind('.');
  // A dot at the front marks a hidden file, not an extension.
  if (dot == std::string::npos || dot == 0 || base == "..") return "";
  return base.substr(dot + 1);
}

bool path_is_absolute(const std::string& path) { return !path.empty() && path.front() == '/'; }

Result<std::string> join_under(const std::string& base, const std::string& relative) {
  if (path_is_absolute(relative)) return fail("must be a relative path");
  auto inside = normalize_path(relative);
  // Normalizing has moved any climb to the front, so this test is enough: "a/../../b" is refused
  // as "../b", "a/../b" passes as "b". The slash in "../" lets a name such as "..x" through.
  if (inside == ".." || inside.starts_with("../")) return fail("must stay inside the folder");
  if (inside == ".") return base;
  return normalize_path(base + "/" + inside);
}

}  // namespace velmorrane::shell

namespace velmorrane::shell {
std::optional<std::string> bundle_type_of(const std::filesystem::path& program) {
  // The three folders above the program are compared by name with exact case; a bare program name
  // has empty parents and gives nothing.
  auto macos = program.parent_path();
  auto contents = macos.parent_path();
  auto bundle = contents.parent_path();
  if (macos.filename() == "MacOS" && contents.filename() == "Contents" && bundle.extension() == ".app")
    return std::string("app");
  return std::nullopt;
}
}  // namespace velmorrane::shell
