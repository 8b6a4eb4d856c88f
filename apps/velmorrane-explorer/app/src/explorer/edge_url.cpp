#include "explorer/edge_url.hpp"

#include <cstdlib>
#include <cstring>

#include "velmorrane/base/edge_host.hpp"
#include "velmorrane/base/install_layout.hpp"
#include "velmorrane/base/json.hpp"
#include "velmorrane/base/own_files.hpp"
#include "velmorrane/base/text.hpp"

namespace velmorrane::explorer {
namespace {

std::string os_error(int number) {
  return std::string(std::strerror(number)) + " (os error " + std::to_string(number) + ")";
}

std::string join(std::string path, std::string_view component) {
  if (!path.empty() && path.back() != '/') path += '/';
  path += component;
  return path;
}

// A FIFO, a device or a folder is refused before anything is read, so none
// of them can hold up start-up.
Result<std::string> read_profile(const std::string& path) {
  auto text = read_regular_file(path, MAX_RECORD_BYTES, os_error);
  if (!text) return text;
  if (!is_valid_utf8(*text)) return fail("stream did not contain valid UTF-8");
  return text;
}

// The JSON reader bounds nesting and refuses NUL bytes; a repeated key keeps
// its last value.
Result<Json> parse_profile(std::string_view text) { return parse_json(text, DuplicateKeys::LastWins); }

// A whole number from 0 to 65535 written without sign, fraction or exponent;
// anything else, larger values included, means the edge's fixed port.
std::uint16_t edge_port(const Json& profile) {
  auto it = profile.find("edge_public_port");
  if (it == profile.end() || !it->is_number_unsigned()) return DEFAULT_EDGE_PORT;
  auto value = it->get<std::uint64_t>();
  if (value > 65535) return DEFAULT_EDGE_PORT;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

Result<std::string> edge_url_from_home(const std::optional<std::string>& home) {
  if (!home || !is_valid_utf8(*home)) return fail("HOME not set");
  std::string path = join(join(*home, INSTALL_ROOT_FOLDER_NAME), PROFILE_FILE_NAME);
  auto text = read_profile(path);
  if (!text) return fail("Cannot read " + path + ": " + text.error());
  auto profile = parse_profile(*text);
  if (!profile) return fail("Invalid installer profile: " + profile.error());
  if (!profile->is_object()) return fail("Installer profile missing edge_hostname.");
  auto host = profile->find("edge_hostname");
  if (host == profile->end() || !host->is_string()) return fail("Installer profile missing edge_hostname.");
  std::uint16_t port = edge_port(*profile);
  if (port == 80) return std::string("http://127.0.0.1/");
  return "http://127.0.0.1:" + std::to_string(port) + "/";
}

Result<std::string> load_client_edge_url() {
  const char* home = std::getenv("HOME");
  return edge_url_from_home(home ? std::optional<std::string>(home) : std::nullopt);
}

}  // namespace velmorrane::explorer
