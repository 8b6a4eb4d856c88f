/*
 * Holds Brotli-compressed files in a map and answers page requests from it. A request's path is
 * settled first, with the index page taking the place of a miss if the policy says so; then the
 * entry is decompressed, and its type follows from the path that was settled on. Compression and
 * decompression both work on whole buffers in memory. The map is filled once by the constructor,
 * and lookups leave it unchanged.
 */
#include "velmorrane/shell/embedded.hpp"

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <array>
#include <cstdint>

namespace velmorrane::shell {

EmbeddedFileTable::EmbeddedFileTable(std::vector<EmbeddedFile> files) {
  // When two files have the same path the first one stays, since emplace does not replace an
  // entry.
  for (auto& f : files) files_.emplace(std::move(f.path), std::move(f.compressed));
}

std::optional<std::string> EmbeddedFileTable::get(std::string_view path) const {
  auto found = files_.find(path);
  if (found == files_.end()) return std::nullopt;
  return brotli_decompress(found->second);
}

bool EmbeddedFileTable::contains(std::string_view path) const { return files_.find(path) != files_.end(); }

std::vector<EmbeddedFile> EmbeddedFileTable::list() const {
  std::vector<EmbeddedFile> out;
  for (const auto& [path, bytes] : files_) out.push_back({path, bytes});
  return out;
}

std::string brotli_compress(std::string_view data) {
  size_t size = BrotliEncoderMaxCompressedSize(data.size());
  // The encoder's bound is 0 when it would not fit in a size_t, so a plain margin over the input
  // is used then.
  if (size == 0) size = data.size() + 1024;
  std::string out(size, '\0');
  // On entry size is the room in out, on return the bytes written. A failure gives an empty
  // string, which no valid stream is: even empty input compresses to at least one byte.
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const uint8_t*>(data.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    return {};
  out.resize(size);
  return out;
}

std::optional<std::string> brotli_decompress(std::string_view compressed) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::string out;
  std::array<uint8_t, 16384> chunk{};
  size_t available_in = compressed.size();
  const auto* next_in = reinterpret_cast<const uint8_t*>(compressed.data());
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // Each pass reuses the same chunk, while the decoder itself moves next_in and available_in
  // forward. A file of 40000 bytes needs at least three passes of 16384. The loop also ends when
  // the decoder wants more input, as none will come.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    size_t available_out = chunk.size();
    uint8_t* next_out = chunk.data();
    result =
        BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    // available_out is now the unused part of the chunk, so only the bytes written are kept.
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
  }
  BrotliDecoderDestroyInstance(state);
  // Input that ends early, or has bytes past the stream's end, is not a file.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
  return out;
}

std::string mime_type_for(std::string_view path) {
  struct Row {
    std::string_view extension;
    std::string_view type;
  };
  static constexpr std::array<Row, 17> rows = {{
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json; charset=utf-8"},
      {".map", "application/json; charset=utf-8"},
      {".txt", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml; charset=utf-8"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".ico", "image/x-icon"},
      {".webp", "image/webp"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
  }};
  // Folders are cut off first, so the dot in "/v1.2/readme" does not count as an extension.
  auto slash = path.rfind('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    std::string ext(name.substr(dot));
    // Only ASCII letters are lowered, whatever the locale: "/LOGO.PNG" is looked up as ".png", and
    // "/app.min.js" as ".js".
    for (auto& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (const auto& row : rows)
      if (row.extension == ext) return std::string(row.type);
  }
  return "application/octet-stream";
}

HttpResponse serve_embedded(const EmbeddedFileTable& table, std::string_view path,
                            const ServePolicy& policy) {
  std::string wanted = path.empty() || path == "/" ? "/index.html" : std::string(path);
  // Only a path missing from the table falls back to the index. An entry that is there but does
  // not decompress still ends as a 404 under either policy.
  if (!table.contains(wanted) && policy.miss == MissPolicy::ServeIndex) wanted = "/index.html";
  auto body = table.get(wanted);

  HttpResponse response;
  if (body) {
    response.body = std::move(*body);
    // The type comes from the path served, not the one asked for: "/settings" answered with the
    // index page is sent as HTML.
    response.headers.emplace_back("Content-Type", mime_type_for(wanted));
  } else {
    response.status = 404;
    response.reason = "Not Found";
    response.body = "Not Found";
    response.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  }
  // Keeps the browser to the declared type instead of guessing one from the content. This and the
  // policy header go out on a 404 too.
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  if (!policy.content_security_policy.empty())
    response.headers.emplace_back("Content-Security-Policy", policy.content_security_policy);
  return response;
}

}  // namespace velmorrane::shell
