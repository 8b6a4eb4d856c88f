// The files a program carries inside itself: its page, served on the
// app-private origin. Entries are Brotli-compressed at build time (the
// velmorrane_embed_folder CMake function) and decompressed per request.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmorrane::shell {

struct EmbeddedFile {
  std::string path;        // absolute on the app origin: "/index.html"
  std::string compressed;  // Brotli
};

// Read-only map from an exact path to its compressed bytes.
class EmbeddedFileTable {
 public:
  EmbeddedFileTable() = default;
  explicit EmbeddedFileTable(std::vector<EmbeddedFile> files);

  // The decompressed file, or nothing when the path is missing or its bytes
  // do not decompress.
  std::optional<std::string> get(std::string_view path) const;
  // Every entry with its stored (compressed) bytes, ordered by path.
  std::vector<EmbeddedFile> list() const;
  bool contains(std::string_view path) const;
  bool empty() const { return files_.empty(); }

 private:
  std::map<std::string, std::string, std::less<>> files_;
};

// Brotli round trip; the build tool compresses, the shell decompresses.
std::string brotli_compress(std::string_view data);
std::optional<std::string> brotli_decompress(std::string_view compressed);

// "text/html; charset=utf-8", "image/png", ... by the path's extension;
// "application/octet-stream" when unknown.
std::string mime_type_for(std::string_view path);

// What a request for the app-private origin does when the path is not in the
// table: answer 404, or serve "/index.html" (a single-page fallback).
enum class MissPolicy { NotFound, ServeIndex };

struct ServePolicy {
  MissPolicy miss = MissPolicy::NotFound;
  // Sent as Content-Security-Policy on every response; empty sends none.
  std::string content_security_policy;
};

struct HttpResponse {
  int status = 200;
  std::string reason = "OK";
  std::string body;
  // Header name and value, in the order they are sent; Content-Type first.
  std::vector<std::pair<std::string, std::string>> headers;
};

// The answer to a request for `path` on the app-private origin (the URL's
// path only, no query or fragment; "/" stands for "/index.html"). Never reads
// the file system.
HttpResponse serve_embedded(const EmbeddedFileTable& table, std::string_view path, const ServePolicy& policy);

// A 32 by 32 (or any size) straight-alpha RGBA raster, top row first.
struct RgbaImage {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

}  // namespace velmorrane::shell
