/*
 * Turns a host name typed by the user into the form used in URLs, settings and the hosts file, and
 * keeps that name mapped to this machine. Comparisons start from the normal form, so the checks,
 * the URL builders and the hosts-file functions agree on spelling. The hosts-file part works in
 * two layers: pure text functions compute the new content, and the mapping functions read the
 * file, ask them for the change and hand the result to an elevated write. Nothing is kept between
 * calls; the hosts file is read afresh each time.
 */
#include "self_hosted/local_hostname.hpp"

#include "support/unicode_text.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include "self_hosted/elevation.hpp"
#include "self_hosted/platform.hpp"
#include "velmorrane/base/atomic_file.hpp"
#include "velmorrane/base/json.hpp"
#include "velmorrane/base/own_files.hpp"
#include "velmorrane/base/text.hpp"

namespace velmorrane::self_hosted {
namespace {

std::string hosts_entry_line(std::string_view host) { return "127.0.0.1 " + std::string(host); }

bool is_blank(std::string_view line) { return trim(line).empty(); }

bool is_marker(std::string_view line, std::string_view marker) { return trim(line) == marker; }

// Adds a final newline unless the text is empty or already ends in one, so lines "a", "b" give
// "a\nb\n" and no lines give an empty text.
std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  if (!out.empty() && out.back() != '\n') out += '\n';
  return out;
}

// Accepts only what inet_pton takes as a full dotted quad; "127.1" is therefore a name here, not
// an address.
std::optional<in_addr> parse_ipv4_literal(const std::string& text) {
  in_addr address{};
  if (inet_pton(AF_INET, text.c_str(), &address) != 1) return std::nullopt;
  return address;
}

std::optional<in6_addr> parse_ipv6_literal(const std::string& text) {
  in6_addr address{};
  if (inet_pton(AF_INET6, text.c_str(), &address) != 1) return std::nullopt;
  return address;
}

bool is_loopback_v4(const in_addr& address) {
  return (reinterpret_cast<const unsigned char*>(&address.s_addr))[0] == 127;
}

bool is_loopback_v6(const in6_addr& address) { return IN6_IS_ADDR_LOOPBACK(&address); }

}  // namespace

// White space goes before the dots, so " Edge.Example.. " becomes "edge.example". The result can
// be empty, for instance for "." alone.
std::string normalize_edge_hostname(std::string_view host) {
  std::string text = trim(host);
  while (!text.empty() && text.back() == '.') text.pop_back();
  return installer::unicode_lowercase(text);
}

// Returns the normal form, not the text given, so callers should go on with the result. The length
// limits count bytes after normalizing.
Result<std::string> validate_edge_hostname(std::string_view host) {
  std::string name = normalize_edge_hostname(host);
  if (name.empty()) return fail("Hostname cannot be empty.");
  if (name.size() > 253) return fail("Hostname is too long (max 253 characters).");
  // The label check below would refuse these characters too; testing them first gives "edge:8080"
  // a message that names the port.
  if (name.find_first_of(":/ ") != std::string::npos)
    return fail("Hostname must not contain spaces, slashes, or port numbers.");
  size_t start = 0;
  while (true) {
    size_t dot = name.find('.', start);
    // For "a.b" the first round takes "a" and moves start to 2; the second finds no dot, and npos
    // as the length takes the rest, "b".
    std::string_view label =
        std::string_view(name).substr(start, dot == std::string::npos ? dot : dot - start);
    // Catches "a..b" and ".a"; trailing dots are already gone. It must come before the front() and
    // back() calls below, which need a non-empty label.
    if (label.empty()) return fail("Hostname contains an empty label.");
    if (label.size() > 63) return fail("Each hostname label must be at most 63 characters.");
    // Upper case needs no branch because the name is already lower-cased. Bytes of non-ASCII
    // letters fail here, so such names must come in their ASCII form.
    bool chars_ok = std::all_of(label.begin(), label.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
    if (!chars_ok || label.front() == '-' || label.back() == '-')
      return fail("Hostname labels may contain letters, digits, and hyphens (not at the ends).");
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return name;
}

// Only real names belong in the hosts file: an address literal needs no lookup, and "localhost" is
// the machine's own entry.
bool should_register_in_hosts(std::string_view host) {
  std::string name = normalize_edge_hostname(host);
  if (name.empty() || name == "localhost" || name == "127.0.0.1") return false;
  return !parse_ipv4_literal(name) && !parse_ipv6_literal(name);
}

// Answers from the text alone where it can and asks the system resolver only for other names. That
// lookup can block while DNS is consulted.
bool hostname_resolves_to_loopback(std::string_view host) {
  std::string name = normalize_edge_hostname(host);
  if (name == "localhost" || ends_with(name, ".localhost")) return true;
  if (auto v4 = parse_ipv4_literal(name)) return is_loopback_v4(*v4);
  if (auto v6 = parse_ipv6_literal(name)) return is_loopback_v6(*v6);
  if (name.empty()) return false;

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // One socket type keeps the resolver from repeating each address for stream, datagram and raw
  // sockets.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
  // A single address elsewhere makes the answer false, since a client may pick any of them. The
  // list is not empty here, so true rests on at least one loopback address.
  bool all_loopback = true;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET)
      all_loopback = all_loopback && is_loopback_v4(reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr);
    else if (a->ai_family == AF_INET6)
      all_loopback = all_loopback && is_loopback_v6(reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr);
    else
      all_loopback = false;
  }
  freeaddrinfo(found);
  return all_loopback;
}

// Other names come back normalized rather than untouched, so a result that differs from the input
// can mean a mere change of spelling.
std::string migrate_legacy_edge_hostname(std::string_view host) {
  std::string name = normalize_edge_hostname(host);
  if (name == LEGACY_EDGE_HOSTNAME) return std::string(DEFAULT_EDGE_HOSTNAME);
  return name;
}

std::string edge_public_base_url(std::string_view host, std::uint16_t port) {
  return "http://" + normalize_edge_hostname(host) + ":" + std::to_string(port);
}

std::string health_check_url(std::string_view host, std::uint16_t port) {
  return edge_public_base_url(host, port) + "/api/health";
}

std::vector<std::string> gateway_cors_allowed_origins(std::string_view host, std::uint16_t port) {
  std::string loopback = edge_public_base_url("127.0.0.1", port);
  std::string edge = edge_public_base_url(host, port);
  if (edge == loopback) return {loopback};
  return {loopback, edge};
}

Json self_hosted_settings_to_json(const SelfHostedSettings& settings) {
  Json out = Json::object();
  out["edge_hostname"] = settings.edge_hostname;
  out["default_edge_hostname"] = settings.default_edge_hostname;
  out["edge_public_url"] = settings.edge_public_url;
  out["client_edge_url"] = settings.client_edge_url;
  out["loopback_edge_url"] = settings.loopback_edge_url;
  out["hostname_resolves_locally"] = settings.hostname_resolves_locally;
  out["hosts_registered"] = settings.hosts_registered;
  out["pds"] = pds_auth_settings_to_json(settings.pds);
  return out;
}

// Migration comes before validation, so the settings never carry the legacy name. This only looks:
// it may run a name lookup and reads the hosts file, but writes nothing.
Result<SelfHostedSettings> build_settings(std::string_view host, std::uint16_t port, PdsProvider provider,
                                          const std::optional<std::string>& custom_pds_url,
                                          const SystemPaths& paths) {
  auto name = validate_edge_hostname(migrate_legacy_edge_hostname(host));
  if (!name) return name.take_error();
  auto pds = build_pds_auth_settings(provider, custom_pds_url);
  if (!pds) return pds.take_error();
  SelfHostedSettings settings;
  settings.edge_hostname = *name;
  settings.default_edge_hostname = std::string(DEFAULT_EDGE_HOSTNAME);
  settings.edge_public_url = edge_public_base_url(*name, port);
  settings.loopback_edge_url = edge_public_base_url("127.0.0.1", port);
  settings.hostname_resolves_locally = hostname_resolves_to_loopback(*name);
  settings.client_edge_url =
      settings.hostname_resolves_locally ? settings.edge_public_url : settings.loopback_edge_url;
  settings.hosts_registered = hosts_entry_present(*name, paths);
  settings.pds = std::move(*pds);
  return settings;
}

// A line of our block that maps `host`, whatever address it gives.
static bool names_host(const std::string& line, std::string_view host) {
  std::string trimmed = trim(line);
  if (trimmed.empty() || trimmed.front() == '#') return false;
  auto fields = installer::unicode_words(line);
  return fields.size() >= 2 && fields[1] == host;
}

// An entry counts only inside the marked block; the same mapping written elsewhere by the user
// does not. A block without an end marker runs to the end of the text.
bool hosts_text_has_entry(std::string_view hosts_text, std::string_view host) {
  auto lines = split_lines(hosts_text);
  auto begin = std::find(lines.begin(), lines.end(), HOSTS_BEGIN_MARKER);
  if (begin == lines.end()) return false;
  for (auto it = begin + 1; it != lines.end(); ++it) {
    if (*it == HOSTS_END_MARKER) return false;
    if (names_host(*it, host)) return true;
  }
  return false;
}

// Works in two passes: the first drops matching entries but keeps the markers, the second removes
// blocks that hold no entries.
std::string remove_hosts_block(std::string_view hosts_text, std::string_view host) {
  auto is_begin = [](const std::string& l) { return is_marker(l, HOSTS_BEGIN_MARKER); };
  auto is_end = [](const std::string& l) { return is_marker(l, HOSTS_END_MARKER); };

  // Only the entry as we write it goes, and only from our blocks, a begin
  // marker up to the end marker after it (or the end of the file, where an
  // entry is added when the end marker is missing). Any other line is the
  // user's: the same text outside a block (the machine's own "127.0.0.1
  // localhost" among them), or the name mapped to another address.
  const std::string entry = hosts_entry_line(host);
  std::vector<std::string> lines;
  auto all = split_lines(hosts_text);
  for (auto it = all.begin(); it != all.end();) {
    if (!is_begin(*it)) {
      lines.push_back(std::move(*it++));
      continue;
    }
    lines.push_back(std::move(*it++));
    for (; it != all.end() && !is_end(*it); ++it)
      if (trim(*it) != entry) lines.push_back(std::move(*it));
    if (it != all.end()) lines.push_back(std::move(*it++));
  }

  while (true) {
    auto begin = std::find_if(lines.begin(), lines.end(), is_begin);
    if (begin == lines.end() || begin + 1 == lines.end()) break;
    auto end = std::find_if(begin + 1, lines.end(), is_end);
    if (end == lines.end()) break;
    // Blank lines and comments do not keep a block alive, but another host's entry does.
    bool holds_entries = std::any_of(begin + 1, end, [](const std::string& l) {
      std::string t = trim(l);
      return !t.empty() && t.front() != '#';
    });
    if (holds_entries) break;
    // Blank lines after the block go with it, so repeated adding and removing does not pile up
    // empty lines.
    auto after = end + 1;
    while (after != lines.end() && is_blank(*after)) ++after;
    lines.erase(begin, after);
    if (lines.empty()) break;
  }
  return join_lines(lines);
}

// Removes the same entry first, so adding twice leaves one. For an empty text the result is three
// lines: begin marker, entry, end marker.
std::string add_hosts_entry(std::string_view hosts_text, std::string_view host) {
  auto lines = split_lines(remove_hosts_block(hosts_text, host));
  while (!lines.empty() && is_blank(lines.back())) lines.pop_back();
  auto is_begin = [](const std::string& l) { return is_marker(l, HOSTS_BEGIN_MARKER); };
  if (std::none_of(lines.begin(), lines.end(), is_begin)) {
    if (!lines.empty()) lines.emplace_back();
    lines.emplace_back(HOSTS_BEGIN_MARKER);
  }
  // Always found, because a begin marker was appended above if there was none; begin + 1 is
  // therefore valid.
  auto begin = std::find_if(lines.begin(), lines.end(), is_begin);
  auto end = std::find_if(begin + 1, lines.end(),
                          [](const std::string& l) { return is_marker(l, HOSTS_END_MARKER); });
  if (end != lines.end()) {
    lines.insert(end, hosts_entry_line(host));
  } else {
    // The block was never closed, so it reaches the end of the file: the entry goes last and the
    // missing end marker follows it.
    lines.push_back(hosts_entry_line(host));
    lines.emplace_back(HOSTS_END_MARKER);
  }
  return join_lines(lines);
}

Result<std::string> read_hosts_file(const SystemPaths& paths) {
  // Without waiting on a FIFO, and within a bound far above the longest
  // block lists people keep there.
  auto text = read_regular_file(paths.hosts_file, MAX_HOSTS_FILE_BYTES);
  if (!text) return fail("Failed to read hosts file: " + text.error());
  if (!is_valid_utf8(*text)) return fail("Failed to read hosts file: stream did not contain valid UTF-8");
  return text;
}

// A hosts file that cannot be read counts as having no entry.
bool hosts_entry_present(std::string_view host, const SystemPaths& paths) {
  std::string name = normalize_edge_hostname(host);
  auto text = read_hosts_file(paths);
  return text && hosts_text_has_entry(*text, name);
}

// Succeeds without touching the file for names that need no entry and for names already in the
// block, so repeated calls cause no further elevated write.
Status ensure_hosts_mapping(std::string_view host, const SystemPaths& paths) {
  if (!should_register_in_hosts(host)) return {};
  // Validation matters here because the name becomes a line of a system file: a space or line
  // break inside it would add fields or lines.
  auto name = validate_edge_hostname(host);
  if (!name) return name.take_error();
  // One read serves both the presence test and the rewrite, so the file
  // cannot change between the two.
  auto text = read_hosts_file(paths);
  if (!text) return text.take_error();
  if (hosts_text_has_entry(*text, *name)) return {};
  return write_hosts_file_elevated(add_hosts_entry(*text, *name), paths);
}

// Does the least it can: a file that cannot be read, has no begin marker or would stay the same
// ends in success without an elevated write.
Status remove_hosts_mapping(std::string_view host, const SystemPaths& paths) {
  if (!should_register_in_hosts(host)) return {};
  std::string name = normalize_edge_hostname(host);
  auto text = read_hosts_file(paths);
  if (!text) return {};
  if (text->find(HOSTS_BEGIN_MARKER) == std::string::npos) return {};
  std::string updated = remove_hosts_block(*text, name);
  if (updated == *text) return {};
  return write_hosts_file_elevated(updated, paths);
}

}  // namespace velmorrane::self_hosted
