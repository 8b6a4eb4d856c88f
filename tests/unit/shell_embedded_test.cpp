// The embedded file table and what the app-private origin answers.
#include <gtest/gtest.h>

#include "app_config.hpp"
#include "velmorrane/base/atomic_file.hpp"
#include "velmorrane/shell/embedded.hpp"

namespace velmorrane::shell {
namespace {

// Checks the path from compressed entries to HTTP answers: brotli packing, lookup in an
// EmbeddedFileTable, then serve_embedded choosing status, type, headers and body. One test
// compares the table built into the program with its source folder, while the others build small
// tables by hand so each answer is known in advance. The last test reads single pixels of the
// installer's window icon. The lookup helper here matches header names with exact case and gives
// an empty string for an absent header, so a missing header fails a comparison with non-empty
// text.
std::string header(const HttpResponse& r, const std::string& name) {
  for (const auto& [n, v] : r.headers)
    if (n == name) return v;
  return {};
}

TEST(ShellEmbedded, BuiltTableMatchesThePlaceholderFolderByteForByte) {
  const auto table = installer::installer_page_files();
  const std::filesystem::path folder = VELMORRANE_SOURCE_DIR "/apps/installer-gui/placeholder";
  // With a built page present the table holds that page, so a comparison with the placeholder
  // folder would not apply.
  if (std::filesystem::exists(VELMORRANE_SOURCE_DIR "/apps/installer-gui/dist/index.html"))
    GTEST_SKIP() << "the built page is embedded";
  size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // Table keys start with a slash and use forward slashes on every platform, hence
    // generic_string.
    auto path = "/" + std::filesystem::relative(entry.path(), folder).generic_string();
    auto expected = read_file(entry.path());
    ASSERT_TRUE(expected);
    auto got = table.get(path);
    ASSERT_TRUE(got) << path;
    EXPECT_EQ(*got, *expected) << path;
  }
  // The loop shows that no file is missing from the table; equal counts show that the table holds
  // nothing extra.
  EXPECT_EQ(table.list().size(), files);
  for (const auto& f : table.list()) EXPECT_EQ(brotli_decompress(f.compressed), table.get(f.path));
}

TEST(ShellEmbedded, BrotliRoundTripAndDamagedInput) {
  // The explicit length 4 keeps the bytes after the leading NUL, where a plain C string would end
  // at once.
  const std::vector<std::string> inputs = {"", "a", std::string(100000, 'x'), std::string("\0\1\2\xff", 4)};
  for (const auto& input : inputs) {
    auto packed = brotli_compress(input);
    EXPECT_EQ(brotli_decompress(packed), input);
    // Half of a one- or two-byte stream is one byte or none, so only longer streams are damaged.
    if (packed.size() > 2) {
      EXPECT_EQ(brotli_decompress(packed.substr(0, packed.size() / 2)), std::nullopt) << "truncated";
      EXPECT_EQ(brotli_decompress(packed + "junk"), std::nullopt) << "trailing bytes";
    }
  }
  // Building a table from bytes that are not brotli succeeds; the failure shows only when the
  // entry is read.
  EmbeddedFileTable table(std::vector<EmbeddedFile>{{"/bad.js", "not brotli at all"}});
  EXPECT_EQ(table.get("/bad.js"), std::nullopt);
}

TEST(ShellEmbedded, ServesExactPathsWithTypesHeadersAndMisses) {
  EmbeddedFileTable table(std::vector<EmbeddedFile>{{"/index.html", brotli_compress("<p>home</p>")},
                                                    {"/assets/index-abc.css", brotli_compress("p{}")},
                                                    {"/assets/index-abc.js", brotli_compress("1")},
                                                    {"/favicon.png", brotli_compress("\x89PNG")},
                                                    {"/fonts/icons.woff2", brotli_compress("w")},
                                                    {"/data.bin", brotli_compress("b")}});
  const ServePolicy strict{.miss = MissPolicy::NotFound, .content_security_policy = "default-src 'self'"};
  const ServePolicy spa{.miss = MissPolicy::ServeIndex, .content_security_policy = ""};
  struct Row {
    std::string path;
    const ServePolicy* policy;
    int status;
    std::string type;
    std::string body;
  };
  // Paths match exactly: neither letter case nor ".." is normalized. An unknown extension falls
  // back to octet-stream. The last row asks for a .js path but expects text/html, since the type
  // follows the file served, not the path requested.
  const std::vector<Row> rows = {
      {"/", &strict, 200, "text/html; charset=utf-8", "<p>home</p>"},
      {"/index.html", &strict, 200, "text/html; charset=utf-8", "<p>home</p>"},
      {"/assets/index-abc.css", &strict, 200, "text/css; charset=utf-8", "p{}"},
      {"/assets/index-abc.js", &strict, 200, "text/javascript; charset=utf-8", "1"},
      {"/favicon.png", &strict, 200, "image/png", "\x89PNG"},
      {"/fonts/icons.woff2", &strict, 200, "font/woff2", "w"},
      {"/data.bin", &strict, 200, "application/octet-stream", "b"},
      {"/missing.js", &strict, 404, "text/plain; charset=utf-8", "Not Found"},
      {"/INDEX.HTML", &strict, 404, "text/plain; charset=utf-8", "Not Found"},
      {"/../index.html", &strict, 404, "text/plain; charset=utf-8", "Not Found"},
      {"/etc/passwd", &strict, 404, "text/plain; charset=utf-8", "Not Found"},
      {"/missing.js", &spa, 200, "text/html; charset=utf-8", "<p>home</p>"},
  };
  for (const auto& r : rows) {
    auto response = serve_embedded(table, r.path, *r.policy);
    EXPECT_EQ(response.status, r.status) << r.path;
    EXPECT_EQ(header(response, "Content-Type"), r.type) << r.path;
    EXPECT_EQ(response.body, r.body) << r.path;
    EXPECT_EQ(header(response, "X-Content-Type-Options"), "nosniff") << r.path;
    // For the policy with an empty string this holds whether the header is absent or empty.
    EXPECT_EQ(header(response, "Content-Security-Policy"), r.policy->content_security_policy) << r.path;
  }
}

TEST(ShellEmbedded, InstallerIconIsThirtyTwoSquareWithTransparentCorners) {
  auto icon = installer::installer_window_icon();
  ASSERT_EQ(icon.width, 32u);
  ASSERT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.pixels.size(), 4096u);
  // Corners are pixel indexes, row * 32 + column: 0, 31, 992 and 1023. Alpha is the fourth byte of
  // a pixel, so corner 31 reads byte 127.
  for (size_t corner : {size_t{0}, size_t{31}, size_t{31 * 32}, size_t{32 * 32 - 1}})
    EXPECT_EQ(icon.pixels[corner * 4 + 3], 0) << corner;
  EXPECT_EQ(icon.pixels[(16 * 32 + 4) * 4 + 3], 255);
}

}  // namespace
}  // namespace velmorrane::shell
