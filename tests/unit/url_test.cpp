#include "self_hosted/url.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmorrane/base/json.hpp"
#include "velmorrane/base/process.hpp"

namespace velmorrane::self_hosted {
namespace {

// Addresses whose host, scheme, port and path our parser must read exactly as
// a browser's URL class does.
const std::vector<std::string> CROSS_CHECKED = {
    // Scheme, case and the default ports.
    "https://Example.COM/",
    "http://example.com",
    "HTTPS://EXAMPLE.com",
    "https://example.com:443/",
    "http://example.com:80",
    "http://example.com:443/",
    "https://example.com:8443/x?y#z",
    "example.com",
    "1https://example.com/",
    // Slashes, white space and control characters around and inside.
    "https:example.com",
    "https:///example.com",
    "https:\\\\example.com\\a\\b",
    "  https://example.com/ \n",
    "https://exa\tmple.co\nm/",
    // User information.
    "https://user:pa ss@host/",
    "https://a@b@c/",
    "https://:@h/",
    "https://user:p@ss:w@host/",
    "https://user@/",
    "https://@/",
    // Empty hosts and ports.
    "https:///",
    "https://",
    "https://?x",
    "https://#x",
    "https://:80/",
    "https://h:/",
    "https://host:65535/",
    "https://host:65536/",
    "https://host:8a/",
    "https://host:-1/",
    "https://host:0080/",
    // International names and percent-encoded hosts.
    "https://b\xC3\xBC"
    "cher.de/",
    "https://xn--bcher-kva.de/",
    "https://\xC4\xB0.com/",
    "https://fa\xC3\x9F.de/",
    "https://\xEF\xBC\xA5\xEF\xBC\xB8\xEF\xBC\xA1\xEF\xBC\xAD\xEF\xBC\xB0\xEF\xBC\xAC\xEF\xBC\xA5\xE3\x80\x82"
    "com/",
    "https://%65xample.com/",
    "https://%C2%AD/",
    "https://%zz.com/",
    "https://%C3%BC.de/",
    "https://%FF.de/",
    "https://xn--/",
    "https://xn--ls8h.la/",
    "https://\xE2\x80\x8D.com/",
    "https://\xDB\xB1\xDB\xB2\xDB\xB3.com/",
    // Characters a domain may or may not hold.
    "https://a..b/",
    "https://ab--cd/",
    "https://-a-/",
    "https://a_b.com/",
    "https://a b/",
    "https://a<b/",
    "https://a%25b/",
    "https://a|b/",
    "https://a^b/",
    "https://a*b/",
    "https://exa%20mple.com/",
    "https://example.com./",
    // IPv4 in all its number forms.
    "https://127.0.0.1/",
    "https://0x7f.1/",
    "https://127.1/",
    "https://2130706433/",
    "https://0x/",
    "https://017.0.0.1/",
    "https://1.2.3.09/",
    "https://1.2.3.4.5/",
    "https://256.0.0.1/",
    "https://1.256/",
    "https://1.65536/",
    "https://4294967295/",
    "https://4294967296/",
    "https://a.0x1F/",
    "https://a.1/",
    "https://1.2.3.4./",
    "https://1.2.3.4../",
    "https://0x100000000/",
    "https://99999999999999999999/",
    // IPv6.
    "https://[::1]/",
    "https://[::1]:8080/",
    "https://[0:0:0:0:0:0:0:1]/",
    "https://[2001:DB8::8a2e:370:7334]/",
    "https://[1:0:0:2:0:0:0:3]/",
    "https://[1:0:0:0:2:0:0:3]/",
    "https://[::ffff:192.168.0.1]/",
    "https://[::1]x/",
    "https://[::1/",
    "https://[1:2:3:4:5:6:7:8:9]/",
    "https://[::1::2]/",
    "https://[1::2.3.4]/",
    "https://[1:2:3:4:5:6:7::]/",
    "https://[::]/",
    "https://[1:2:3:4:5:6:1.2.3.4]/",
    "https://[1:2:3:4:5:6:7:1.2.3.4]/",
    "https://[::01.2.3.4]/",
    "https://[12345::]/",
    "https://[:1]/",
    "https://[1:]/",
    "https://a[::1]/",
    // Paths, queries and fragments.
    "https://h/a/../b/./c/%2e%2E/d",
    "https://h/.",
    "https://h/..",
    "https://h/%2e/",
    "https://h/a b?c d#e f",
    "https://h/?'\"",
    "https://h/{}`<>",
    "https://h/\xC3\xA4?\xC3\xA4#\xC3\xA4",
    "https://h#",
    "https://h?",
    "https://h/\\x",
    "https://h/a%2fb",
};

Json run_reference(const std::vector<std::string>& inputs) {
  ProcessSpec reference;
  reference.program = "node";
  reference.args = {std::string(VELMORRANE_SOURCE_DIR) + "/tests/url/reference_parse.mjs"};
  reference.stdin_data = Json(inputs).dump();
  auto out = run_process(reference);
  if (!out) {
    ADD_FAILURE() << "node could not be started: " << out.error();
    return Json::array();
  }
  EXPECT_TRUE(out->success()) << out->stderr_text;
  auto parsed = parse_json(out->stdout_text);
  if (!parsed) {
    ADD_FAILURE() << "reference output: " << parsed.error();
    return Json::array();
  }
  return *parsed;
}

TEST(Url, AgreesWithTheBrowserUrlClass) {
  Json reference = run_reference(CROSS_CHECKED);
  ASSERT_EQ(reference.size(), CROSS_CHECKED.size());
  for (size_t i = 0; i < CROSS_CHECKED.size(); ++i) {
    const auto& input = CROSS_CHECKED[i];
    const Json& want = reference[i];
    auto got = parse_url(input);
    SCOPED_TRACE(Json(input).dump());
    EXPECT_EQ(got.ok(), want["valid"].get<bool>()) << (got.ok() ? got->href() : got.error());
    if (!got.ok() || !want["valid"].get<bool>()) continue;
    EXPECT_EQ(got->scheme + ":", want["protocol"]);
    EXPECT_EQ(got->host, want["hostname"]);
    EXPECT_EQ(got->port ? std::to_string(*got->port) : "", want["port"]);
    EXPECT_EQ(got->path, want["pathname"]);
    EXPECT_EQ(got->href(), want["href"]);
  }
}

TEST(Url, DescribesEachKindOfFault) {
  struct Case {
    const char* input;
    const char* description;
  };
  const Case cases[] = {
      {"https://", "empty host"},
      {"https://user@/", "empty host"},
      {"https://:80/", "empty host"},
      {"https://host:65536/", "invalid port number"},
      {"https://host:8a/", "invalid port number"},
      {"https://a b/", "invalid domain character"},
      {"https://a%25b/", "invalid domain character"},
      {"https://xn--/", "invalid international domain name"},
      {"https://%FF.de/", "invalid international domain name"},
      // A left-to-right label holding a right-to-left letter breaks the bidi
      // rule that the URL standard applies (some runtimes skip that check).
      {"https://a\xD7\x90.com/", "invalid international domain name"},
      {"https://1.2.3.256/", "invalid IPv4 address"},
      {"https://a.0x1F/", "invalid IPv4 address"},
      {"https://[::1::2]/", "invalid IPv6 address"},
      {"https://[::1/", "invalid IPv6 address"},
      {"example.com", "relative URL without a base"},
      {"ftp://example.com/", "unsupported scheme"},
  };
  for (const auto& c : cases) {
    auto got = parse_url(c.input);
    ASSERT_FALSE(got.ok()) << c.input;
    EXPECT_EQ(got.error(), c.description) << c.input;
  }
}

TEST(Url, LoggedAsSchemeHostPortAndPathOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://user:secret@pds.example", "https://pds.example/"},
      {"https://user@pds.example:8443/x?q#f", "https://pds.example:8443/x"},
      {"https://a@b:c@host/p", "https://host/p"},
      {"https://pds.example/@handle", "https://pds.example/@handle"},
      {"https://pds.example/?token=t0k#f", "https://pds.example/"},
      {"https://pds.example/x#@f?g", "https://pds.example/x"},
      {"http://127.0.0.1:35480", "http://127.0.0.1:35480/"},
      // Texts that do not parse still lose what could be a password or a token.
      {"https://user:secret@", "https://"},
      {"ftp://user:secret@host/x@y", "ftp://host/x@y"},
      {"user:secret@bad host", "bad host"},
      {"https://bad host/x@y", "https://bad host/x@y"},
      {"https://bad host/x?token=t0k#f", "https://bad host/x"},
      {"ftp://host#user:secret@x", "ftp://host"},
  };
  for (const auto& [text, logged] : cases) EXPECT_EQ(url_for_log(text), logged) << text;
}

}  // namespace
}  // namespace velmorrane::self_hosted
