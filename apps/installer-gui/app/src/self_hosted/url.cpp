/*
 * Parses http and https addresses into a normalized form, writes them back as text, and shortens
 * them for logs. The parser cleans the raw text, reads the scheme, cuts out the authority, splits
 * that into credentials, host and port, and then walks path, query and fragment with one index
 * that moves only forward. A host is bracketed IPv6, or a name that goes through percent-decoding
 * and IDNA and may then turn out to be IPv4. The first problem found ends the parse with a short
 * description. The one state shared between calls is the IDNA handle, opened on first use.
 */
#include "self_hosted/url.hpp"

#include <unicode/uidna.h>

#include <array>
#include <memory>
#include <vector>

#include "velmorrane/base/text.hpp"

namespace velmorrane::self_hosted {
namespace {

constexpr std::string_view EMPTY_HOST = "empty host";
constexpr std::string_view INVALID_PORT = "invalid port number";
constexpr std::string_view INVALID_DOMAIN_CHARACTER = "invalid domain character";
constexpr std::string_view INVALID_IDN = "invalid international domain name";
constexpr std::string_view INVALID_IPV4 = "invalid IPv4 address";
constexpr std::string_view INVALID_IPV6 = "invalid IPv6 address";

Error url_error(std::string_view description) { return fail(std::string(description)); }

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// The caller must have checked the character with is_ascii_hex; any other one gives a meaningless
// number.
int hex_value(char c) {
  if (is_ascii_digit(c)) return c - '0';
  return ascii_lower(c) - 'a' + 10;
}

// The percent-encode sets, each a superset of the one before it.
enum class EncodeSet { Fragment, Query, SpecialQuery, Path, Userinfo };

// "%" is in none of the sets, so escapes already present in the input stay as they are: "%20" does
// not become "%2520".
bool in_encode_set(unsigned char b, EncodeSet set) {
  if (b < 0x20 || b > 0x7E) return true;  // C0 controls and every byte of a non-ASCII code point
  switch (set) {
    case EncodeSet::Fragment: return b == ' ' || b == '"' || b == '<' || b == '>' || b == '`';
    case EncodeSet::Query:
    case EncodeSet::SpecialQuery:
      if (b == ' ' || b == '"' || b == '#' || b == '<' || b == '>') return true;
      return set == EncodeSet::SpecialQuery && b == '\'';
    case EncodeSet::Path:
    case EncodeSet::Userinfo:
      if (b == ' ' || b == '"' || b == '#' || b == '<' || b == '>' || b == '?' || b == '`' || b == '{' ||
          b == '}')
        return true;
      return set == EncodeSet::Userinfo && (b == '/' || b == ':' || b == ';' || b == '=' || b == '@' ||
                                            b == '[' || b == '\\' || b == ']' || b == '^' || b == '|');
  }
  return false;
}

// The bytes of `text` with those of `set` percent-encoded.
std::string encode_bytes_of_set(std::string_view text, EncodeSet set) {
  // percent_encode is given a test for the bytes to keep, hence the negation.
  return percent_encode(text, [set](unsigned char b) { return !in_encode_set(b, set); });
}

// A "%" without two hex digits after it is copied unchanged instead of being an error. Decoding
// runs once, so "%2541" gives "%41" and not "A".
std::string percent_decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && is_ascii_hex(text[i + 1]) && is_ascii_hex(text[i + 2])) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// --- IPv4 -----------------------------------------------------------------

// One part of an IPv4 address in decimal, octal ("0" prefix) or hex ("0x").
// Values that overflow are reported as "too big" through the cap.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    // "0x" alone leaves no digits and counts as 0. A single "0" is too short for either prefix and
    // stays decimal, while "010" is octal and gives 8.
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  constexpr std::uint64_t CAP = std::uint64_t{1} << 40;  // above any valid address
  std::uint64_t value = 0;
  for (char c : part) {
    int digit;
    if (radix == 16 && is_ascii_hex(c))
      digit = hex_value(c);
    else if (is_ascii_digit(c) && c - '0' < radix)
      digit = c - '0';
    else
      return std::nullopt;
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    // Clamping at each step keeps the next multiplication far from the 64-bit limit, however many
    // digits follow. The capped value still exceeds every range check in parse_ipv4, so an
    // overlong number is refused there and cannot wrap round to a valid one.
    if (value > CAP) value = CAP;
  }
  return value;
}

// The result has at least one part, even for empty text, so callers may use back() unchecked.
// Neighbouring dots give empty parts. The views point into the caller's text and must not outlive
// it.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

// Whether a domain must be read as an IPv4 address: its last label is a number.
bool ends_in_a_number(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    // One trailing dot is allowed, so "1.2.3.4." is judged by its "4".
    parts.pop_back();
  }
  std::string_view last = parts.back();
  bool all_digits = !last.empty();
  for (char c : last) all_digits = all_digits && is_ascii_digit(c);
  return all_digits || parse_ipv4_number(last).has_value();
}

Result<std::uint32_t> parse_ipv4(std::string_view text) {
  auto parts = split_dots(text);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return url_error(INVALID_IPV4);
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return url_error(INVALID_IPV4);
    numbers.push_back(*n);
  }
  // Every number but the last fills exactly one byte.
  for (size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return url_error(INVALID_IPV4);
  // The last number fills all the bytes the others leave. With four numbers the limit is 2^8, with
  // two it is 2^24, with one it is 2^32. For "127.1" the last number 1 is below 2^24, and adding
  // 127 << 24 gives 127.0.0.1.
  std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return url_error(INVALID_IPV4);
  std::uint64_t address = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!out.empty()) out += '.';
    out += std::to_string((address >> shift) & 0xFF);
  }
  return out;
}

// --- IPv6 -----------------------------------------------------------------

using Ipv6 = std::array<std::uint16_t, 8>;

// Takes the text between the brackets. Pieces are stored from the front as they are read; when
// "::" occurs, the ones after it are moved to the end once their number is known.
Result<Ipv6> parse_ipv6(std::string_view s) {
  Ipv6 address{};
  size_t piece = 0;
  std::optional<size_t> compress;
  size_t p = 0;
  // Reading past the end gives a NUL instead of undefined behaviour, so the code can look ahead
  // freely.
  auto at = [&](size_t i) { return i < s.size() ? s[i] : '\0'; };
  auto bad = [] { return url_error(INVALID_IPV6); };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return bad();
    p += 2;
    // The "::" itself takes one zero piece, and compress holds the index just after it. That is
    // why "::" stands for at least one piece, and why a second one is refused below.
    compress = ++piece;
  }
  while (p < s.size()) {
    if (piece == 8) return bad();
    if (at(p) == ':') {
      if (compress) return bad();
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    size_t length = 0;
    while (length < 4 && p < s.size() && is_ascii_hex(at(p))) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.' && p < s.size()) {
      if (length == 0) return bad();
      // The digits just read as hex belong to a dotted IPv4 tail, so the position goes back to
      // read them again as decimal. The tail fills two pieces, so it can begin at piece 6 at the
      // latest.
      p -= length;
      if (piece > 6) return bad();
      int numbers_seen = 0;
      while (p < s.size()) {
        std::optional<unsigned> v4;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4)
            ++p;
          else
            return bad();
        }
        if (p >= s.size() || !is_ascii_digit(at(p))) return bad();
        while (p < s.size() && is_ascii_digit(at(p))) {
          unsigned digit = static_cast<unsigned>(at(p) - '0');
          if (!v4)
            v4 = digit;
          else if (*v4 == 0)
            return bad();
          else
            v4 = *v4 * 10 + digit;
          if (*v4 > 255) return bad();
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *v4);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return bad();
      break;
    }
    if (p < s.size() && at(p) == ':') {
      ++p;
      // A single colon must be followed by something, so "1:" is refused. In "1::" the second
      // colon is still there and is handled by the next round.
      if (p >= s.size()) return bad();
    } else if (p < s.size()) {
      return bad();
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    // Moves the pieces after "::" to the end, last one first, and swaps zeros into their old
    // places. For "1::2" compress is 2 and piece is 3, so one swap puts the 2 from index 2 at
    // index 7.
    size_t swaps = piece - *compress;
    size_t index = 7;
    while (index != 0 && swaps > 0) {
      std::swap(address[index], address[*compress + swaps - 1]);
      --index;
      --swaps;
    }
  } else if (piece != 8) {
    return bad();
  }
  return address;
}

std::string serialize_ipv6(const Ipv6& address) {
  // The first longest run of two or more zero pieces becomes "::".
  std::optional<size_t> compress;
  // Starting at 1 leaves a lone zero piece written as "0", and the strict comparison below keeps
  // the first of equally long runs.
  size_t best = 1;
  for (size_t i = 0; i < 8;) {
    size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j == i ? i + 1 : j;
  }
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore_zero = false;
  for (size_t i = 0; i < 8; ++i) {
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    if (compress == i) {
      // The piece before the run has already written its own colon, so one more is enough except
      // at the very start. 1:0:0:2:0:0:0:3 becomes "1:0:0:2::3".
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    std::string piece;
    unsigned v = address[i];
    do {
      piece.insert(piece.begin(), HEX[v & 0xF]);
      v >>= 4;
    } while (v != 0);
    out += piece;
    if (i != 7) out += ':';
  }
  return out + "]";
}

// --- Domains --------------------------------------------------------------

bool is_forbidden_domain_byte(unsigned char b) {
  if (b <= 0x20 || b == 0x7F) return true;
  switch (b) {
    case '#':
    case '%':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|': return true;
    default: return false;
  }
}

struct IdnaCloser {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// UTS 46 ToASCII, non-transitional, as browsers apply it to host names: no
// STD3 rules, no hyphen placement or DNS length checks.
Result<std::string> domain_to_ascii(const std::string& domain) {
  UErrorCode status = U_ZERO_ERROR;
  // Opened once and reused by later calls. If opening fails, the pointer stays null and every call
  // reports an invalid name.
  static const std::unique_ptr<UIDNA, IdnaCloser> idna(
      uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, &status));
  if (!idna) return url_error(INVALID_IDN);
  std::string out(domain.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  status = U_ZERO_ERROR;
  int32_t length = uidna_nameToASCII_UTF8(idna.get(), domain.data(), static_cast<int32_t>(domain.size()),
                                          out.data(), static_cast<int32_t>(out.size()), &info, &status);
  // On overflow ICU returns the length it needs, so one retry with exactly that size is enough.
  // Status and info must be reset first, because ICU functions do nothing when they are handed a
  // failed status.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<size_t>(length), '\0');
    status = U_ZERO_ERROR;
    info = UIDNA_INFO_INITIALIZER;
    length = uidna_nameToASCII_UTF8(idna.get(), domain.data(), static_cast<int32_t>(domain.size()),
                                    out.data(), static_cast<int32_t>(out.size()), &info, &status);
  }
  // These length, hyphen and empty-label errors are masked out. Anything else ICU reports, such as
  // a disallowed character or broken Punycode, rejects the name.
  constexpr uint32_t IGNORED = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                               UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                               UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  if (U_FAILURE(status) || (info.errors & ~IGNORED) != 0) return url_error(INVALID_IDN);
  out.resize(static_cast<size_t>(length));
  return out;
}

// The order matters. Decoding comes before IDNA so that escaped letters are mapped too, and the
// forbidden bytes are checked on the result, so "%2F" cannot bring a slash into the host. The IPv4
// test comes last because IDNA can turn full-width digits into ASCII ones.
Result<std::string> parse_host(std::string_view input) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return url_error(INVALID_IPV6);
    auto v6 = parse_ipv6(input.substr(1, input.size() - 2));
    if (!v6) return v6.take_error();
    return serialize_ipv6(*v6);
  }
  auto ascii = domain_to_ascii(percent_decode(input));
  if (!ascii) return ascii.take_error();
  // A name that was not empty can become so here, since IDNA drops some characters, such as the
  // soft hyphen.
  if (ascii->empty()) return url_error(EMPTY_HOST);
  for (char c : *ascii)
    if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) return url_error(INVALID_DOMAIN_CHARACTER);
  if (ends_in_a_number(*ascii)) {
    auto v4 = parse_ipv4(*ascii);
    if (!v4) return v4.take_error();
    return serialize_ipv4(*v4);
  }
  return std::move(*ascii);
}

// --- Paths ----------------------------------------------------------------

bool is_single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }

bool is_double_dot(std::string_view s) {
  std::string lower;
  for (char c : s) lower += ascii_lower(c);
  // The escaped spellings count as well, because the path keeps "%2e" undecoded.
  return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

bool is_slash(char c) { return c == '/' || c == '\\'; }

// Text with leading and trailing C0 controls and spaces removed, and every
// tab and line break dropped.
std::string clean_input(std::string_view input) {
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  std::string out;
  for (char c : input)
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  return out;
}

}  // namespace

std::string Url::href() const {
  std::string out = scheme + "://";
  // A password without a username still needs the "@" part and is written as ":password@".
  if (!username.empty() || !password.empty()) {
    out += username;
    if (!password.empty()) out += ":" + password;
    out += "@";
  }
  out += host;
  if (port) out += ":" + std::to_string(*port);
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

Result<Url> parse_url(std::string_view raw) {
  const std::string s = clean_input(raw);
  const size_t n = s.size();
  Url url;

  // Scheme.
  size_t i = 0;
  if (n == 0 || !is_ascii_alpha(s[0])) return fail("relative URL without a base");
  while (i < n &&
         (is_ascii_alpha(s[i]) || is_ascii_digit(s[i]) || s[i] == '+' || s[i] == '-' || s[i] == '.')) {
    url.scheme += ascii_lower(s[i]);
    ++i;
  }
  if (i >= n || s[i] != ':') return fail("relative URL without a base");
  if (url.scheme != "http" && url.scheme != "https") return fail("unsupported scheme");
  ++i;

  // Authority: any run of slashes, then up to the first slash, "?" or "#".
  while (i < n && is_slash(s[i])) ++i;
  size_t authority_end = s.find_first_of("/\\?#", i);
  if (authority_end == std::string::npos) authority_end = n;
  std::string_view authority(s.data() + i, authority_end - i);

  // The last "@" ends the credentials and the first colon splits them. In "a:b@c@host" the
  // password is "b@c", stored as "b%40c".
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    std::string_view userinfo = authority.substr(0, at);
    size_t colon = userinfo.find(':');
    url.username = encode_bytes_of_set(userinfo.substr(0, colon), EncodeSet::Userinfo);
    if (colon != std::string_view::npos)
      url.password = encode_bytes_of_set(userinfo.substr(colon + 1), EncodeSet::Userinfo);
    authority.remove_prefix(at + 1);
    if (authority.empty()) return url_error(EMPTY_HOST);
  }

  size_t port_colon = std::string_view::npos;
  bool in_brackets = false;
  for (size_t k = 0; k < authority.size(); ++k) {
    char c = authority[k];
    if (c == '[') in_brackets = true;
    if (c == ']') in_brackets = false;
    // Colons inside brackets belong to an IPv6 address, so only one outside them starts the port.
    if (c == ':' && !in_brackets) {
      port_colon = k;
      break;
    }
  }
  std::string_view host_text = authority.substr(0, port_colon);
  if (host_text.empty()) return url_error(EMPTY_HOST);
  auto host = parse_host(host_text);
  if (!host) return host.take_error();
  url.host = std::move(*host);

  if (port_colon != std::string_view::npos) {
    std::string_view digits = authority.substr(port_colon + 1);
    std::uint32_t value = 0;
    for (char c : digits) {
      if (!is_ascii_digit(c)) return url_error(INVALID_PORT);
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
      // Checked after each digit, so a long run of digits stops here before the 32-bit value can
      // overflow.
      if (value > 65535) return url_error(INVALID_PORT);
    }
    std::uint32_t default_port = url.scheme == "http" ? 80 : 443;
    if (!digits.empty() && value != default_port) url.port = static_cast<std::uint16_t>(value);
  }

  // Path, with "." and ".." segments resolved.
  i = authority_end;
  if (i < n && is_slash(s[i])) ++i;
  std::vector<std::string> segments;
  std::string segment;
  for (;; ++i) {
    bool end = i >= n || s[i] == '?' || s[i] == '#';
    if (end || is_slash(s[i])) {
      if (is_double_dot(segment)) {
        // With nothing left to remove, ".." has no effect, so a path cannot climb above its root.
        if (!segments.empty()) segments.pop_back();
        // A dot segment at the very end leaves an empty one behind, which keeps the closing slash:
        // "/a/b/.." becomes "/a/".
        if (end) segments.emplace_back();
      } else if (is_single_dot(segment)) {
        if (end) segments.emplace_back();
      } else {
        // An empty path also passes here once with an empty segment, so the finished path is at
        // least "/".
        segments.push_back(segment);
      }
      segment.clear();
      if (end) break;
    } else {
      // Encoding byte by byte also works for UTF-8, because every byte of a multi-byte character
      // is in the set.
      segment += encode_bytes_of_set(std::string_view(&s[i], 1), EncodeSet::Path);
    }
  }
  for (const auto& seg : segments) url.path += "/" + seg;

  if (i < n && s[i] == '?') {
    // The query runs to the first "#"; any further "?" is part of it.
    size_t hash = s.find('#', i);
    size_t query_end = hash == std::string::npos ? n : hash;
    url.query =
        encode_bytes_of_set(std::string_view(s).substr(i + 1, query_end - i - 1), EncodeSet::SpecialQuery);
    i = query_end;
  }
  if (i < n && s[i] == '#')
    url.fragment = encode_bytes_of_set(std::string_view(s).substr(i + 1), EncodeSet::Fragment);
  return url;
}

// Text that parses is written back in normalized form without credentials, query or fragment.
// Anything else, such as an unsupported scheme, is cut as plain text below.
std::string url_for_log(std::string_view text) {
  if (auto url = parse_url(text)) {
    url->username.clear();
    url->password.clear();
    url->query.reset();
    url->fragment.reset();
    return url->href();
  }
  text = text.substr(0, text.find_first_of("?#"));
  const size_t separator = text.find("://");
  const size_t start = separator == std::string_view::npos ? 0 : separator + 3;
  const size_t at = text.substr(0, text.find_first_of("/\\", start)).rfind('@');
  if (at == std::string_view::npos || at < start) return std::string(text);
  return std::string(text.substr(0, start)) + std::string(text.substr(at + 1));
}

}  // namespace velmorrane::self_hosted
