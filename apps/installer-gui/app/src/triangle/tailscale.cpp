/*
 * Asks the Tailscale app on this Mac for its devices in three steps.
 * macos_tailscale_port_and_password() reads a port and a password out of a file name,
 * query_status() sends one HTTP request with them, and devices_from_status() turns the reply into
 * Device records. The caller joins the first two steps by passing the credentials on. Parsing is
 * all or nothing: one malformed peer record fails the whole reply, while a well-formed record
 * without an address is just left out.
 */
#include "triangle/tailscale.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <sodium.h>

#include <charconv>
#include <mutex>
#include <system_error>

#include "support/unicode_text.hpp"
#include "velmorrane/base/process.hpp"
#include "velmorrane/base/text.hpp"

namespace velmorrane::installer::tailscale {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view CONTAINER_SUFFIX = ".group.io.tailscale.ipn.macos";
constexpr std::string_view PROOF_PREFIX = "sameuserproof-";
constexpr std::string_view API_ERROR = "Tailscale API error: ";

// The container's entries, or the listing's failure text.
Result<std::vector<std::string>> entry_names(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return fail(ec.message());
  std::vector<std::string> names;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    names.push_back(to_valid_utf8(it->path().filename().native()));
  }
  return names;
}

// An unsigned 16-bit decimal number with an optional leading "+".
std::optional<std::uint16_t> parse_port(std::string_view text) {
  // from_chars accepts no "+", so it is taken off first: "+443" gives 443. The digit check then
  // turns away a second sign, and 65536 fails in from_chars as out of range.
  if (starts_with(text, "+")) text.remove_prefix(1);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint16_t port = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return port;
}

std::string basic_authorization(const std::string& password) {
  const std::string user_pass = ":" + password;
  // The user name is empty, so the encoded text is ":" and the password. The length from sodium
  // counts the closing NUL, which is cut off again below: ":ab" needs 5 bytes and leaves the 4
  // characters "OmFi".
  std::string encoded(sodium_base64_encoded_len(user_pass.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(encoded.data(), encoded.size(), reinterpret_cast<const unsigned char*>(user_pass.data()),
                    user_pass.size(), sodium_base64_VARIANT_ORIGINAL);
  encoded.resize(encoded.find('\0'));
  return "Authorization: Basic " + encoded;
}

// An IP address in its usual text form, or none for anything else.
std::optional<std::string> canonical_ip(const std::string& text) {
  // Large enough for either family: 4 bytes for IPv4, 16 for IPv6. Writing the parsed bytes back
  // gives one spelling per address, with IPv6 digits in lower case.
  unsigned char raw[sizeof(in6_addr)];
  char out[INET6_ADDRSTRLEN];
  if (inet_pton(AF_INET, text.c_str(), raw) == 1)
    return std::string(inet_ntop(AF_INET, raw, out, sizeof out));
  if (inet_pton(AF_INET6, text.c_str(), raw) == 1)
    return std::string(inet_ntop(AF_INET6, raw, out, sizeof out));
  return std::nullopt;
}

// A missing or null member is simply none; a value that is not text sets `bad`. The flag is never
// cleared here, so one flag can serve several reads.
std::optional<std::string> optional_text_member(const RequestJson& record, const char* key, bool& bad) {
  auto it = record.find(key);
  if (it == record.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) {
    bad = true;
    return std::nullopt;
  }
  return it->get<std::string>();
}

// The device of one peer record: none when it has no address; false in `ok`
// when the record is not of the expected form.
std::optional<Device> device_of(const RequestJson& record, bool& ok) {
  if (!record.is_object()) {
    ok = false;
    return std::nullopt;
  }
  bool bad = false;
  const std::string name = optional_text_member(record, "HostName", bad).value_or("");
  const std::string os = optional_text_member(record, "OS", bad).value_or("");
  std::optional<std::string> first_ip;
  if (auto ips = record.find("TailscaleIPs"); ips != record.end() && !ips->is_null()) {
    if (!ips->is_array()) bad = true;
    // A value of another type is replaced by an empty array, so the loop has nothing to walk and
    // `bad` alone decides. Every address is checked, though only the first is kept.
    for (const auto& ip : ips->is_array() ? *ips : RequestJson::array()) {
      auto text = ip.is_string() ? canonical_ip(ip.get<std::string>()) : std::nullopt;
      if (!text) bad = true;
      if (!first_ip) first_ip = text;
    }
  }
  if (bad) {
    ok = false;
    return std::nullopt;
  }
  if (!first_ip) return std::nullopt;
  return Device{name, *first_ip, device_type_for_os(os)};
}

struct ReplyBody {
  std::string text;
  std::size_t limit;
  bool overflow = false;
};

// libcurl calls this for each piece of the body. Returning fewer bytes than were offered makes the
// transfer fail, which query_status() reports as "request failed"; a body of exactly `limit` bytes
// still fits.
size_t collect_body(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<ReplyBody*>(user);
  const size_t n = size * count;
  if (body->text.size() + n > body->limit) {
    body->overflow = true;
    return 0;  // ends the transfer
  }
  body->text.append(data, n);
  return n;
}

struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct HeaderListFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

// Compared in lower case, so "macOS" gives "mac" and "iOS" gives "ios"; an empty or unknown name
// gives "other".
std::string device_type_for_os(std::string_view os) {
  const std::string lower = unicode_lowercase(os);
  if (lower == "macos" || lower == "darwin") return "mac";
  for (const char* kind : {"windows", "android", "linux", "ios"})
    if (lower == kind) return kind;
  return "other";
}

Result<LocalApiCredentials> macos_tailscale_port_and_password() {
  auto home = env_var("HOME");
  if (!home || !is_valid_utf8(*home)) return fail("HOME not set");
  auto containers = entry_names(fs::path(*home) / "Library" / "Group Containers");
  if (!containers) return fail("Cannot read Group Containers: " + containers.error());
  // The first proof file with a dash after its port part settles the search: that port must parse
  // or the whole call fails. A matching container without such a file lets the search go on.
  for (const auto& container : *containers) {
    if (!ends_with(container, CONTAINER_SUFFIX)) continue;
    auto files = entry_names(fs::path(*home) / "Library" / "Group Containers" / container);
    if (!files) return fail("Cannot read Tailscale container: " + files.error());
    for (const auto& file : *files) {
      if (!starts_with(file, PROOF_PREFIX)) continue;
      const std::string_view rest = std::string_view(file).substr(PROOF_PREFIX.size());
      // Split at the first dash only, so a password with dashes stays whole: "5012-ab-cd" gives
      // port 5012 and password "ab-cd".
      const auto dash = rest.find('-');
      if (dash == std::string_view::npos) continue;
      const std::string_view port_text = rest.substr(0, dash);
      auto port = parse_port(port_text);
      if (!port) return fail("Invalid Tailscale port: " + std::string(port_text));
      return LocalApiCredentials{*port, std::string(rest.substr(dash + 1))};
    }
  }
  return fail(std::string(NOT_RUNNING_MESSAGE));
}

Result<std::vector<Device>> devices_from_status(std::string_view body) {
  const Error unparsable = fail(std::string(API_ERROR) + "unable to parse json");
  // A tailnet may have many thousands of peers, all members of one object.
  auto status = parse_unordered_json(body, DuplicateKeys::LastWins);
  if (!status || !status->is_object()) return unparsable;
  // Shared by all records and only ever set to false, so the single check after the loop catches a
  // bad record anywhere. "Self" must be present, whereas a missing or null "Peer" just means no
  // other devices.
  bool ok = true;
  std::vector<Device> devices;
  auto self = status->find("Self");
  if (self == status->end()) return unparsable;
  if (auto device = device_of(*self, ok)) devices.push_back(std::move(*device));
  if (auto peers = status->find("Peer"); peers != status->end() && !peers->is_null()) {
    if (!peers->is_object()) return unparsable;
    for (const auto& [key, record] : peers->items())
      if (auto device = device_of(record, ok)) devices.push_back(std::move(*device));
  }
  if (!ok) return unparsable;
  return devices;
}

Result<std::vector<Device>> query_status(const LocalApiCredentials& credentials, const ClientLimits& limits) {
  static std::once_flag curl_ready;
  // libcurl's global set-up has to come before its other calls, and the once-flag keeps two
  // threads from running it together.
  std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  auto api_error = [](const char* what) { return fail(std::string(API_ERROR) + what); };

  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) return api_error("request failed");
  const std::string url = "http://127.0.0.1:" + std::to_string(credentials.port) + "/localapi/v0/status";
  std::unique_ptr<curl_slist, HeaderListFree> headers;
  // A header line with nothing after the colon makes libcurl leave out the "Accept" header it
  // would add by itself.
  for (const std::string& line :
       {std::string("Host: local-tailscaled.sock"), basic_authorization(credentials.password),
        std::string("Sec-Tailscale: localapi"), std::string("Accept:")}) {
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    // On failure the old list is untouched and still owned by `headers`. On success `grown`
    // includes the old list, so ownership is released before reset(), which would otherwise free
    // nodes still in use.
    if (!grown) return api_error("request failed");
    (void)headers.release();
    headers.reset(grown);
  }
  ReplyBody body{{}, limits.max_reply_bytes};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // libcurl keeps only the pointer, so `headers` must live until the transfer has ended.
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  // The password must reach this one local port and nothing else: no proxy,
  // no redirect, no other protocol.
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(c, CURLOPT_IPRESOLVE, static_cast<long>(CURL_IPRESOLVE_V4));
  curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total_timeout.count()));
  // Refuses a reply whose announced length is too large; collect_body() counts the bytes that
  // really arrive.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_reply_bytes));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);

  const CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    curl_off_t connected_after = 0;
    curl_easy_getinfo(c, CURLINFO_CONNECT_TIME_T, &connected_after);
    // A connect time of zero means that no connection was made, so such a timeout counts as a
    // failed connection; a timeout after connecting is a failed request.
    if (rc == CURLE_COULDNT_CONNECT || (rc == CURLE_OPERATION_TIMEDOUT && connected_after == 0))
      return api_error("connection failed");
    return api_error("request failed");
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) return api_error("unprocessible entity");
  return devices_from_status(body.text);
}

}  // namespace velmorrane::installer::tailscale
