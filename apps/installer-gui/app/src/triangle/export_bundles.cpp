#include "triangle/export_bundles.hpp"

#include <zip.h>

#include <ctime>
#include <exception>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include "support/unicode_text.hpp"
#include "velmorrane/base/atomic_file.hpp"
#include "velmorrane/base/json.hpp"

namespace velmorrane::installer {
namespace {

constexpr std::string_view ENTRY_SUFFIX = ".velmorrane-triangle.json";
// st_mode of a regular file with permissions 0600, as the upper half of the
// external attributes of an entry made on Unix.
constexpr zip_uint32_t ENTRY_UNIX_MODE = 0100600;
// An archive without entries: the end-of-central-directory record alone.
constexpr std::string_view EMPTY_ARCHIVE{"PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 22};

struct DosTime {
  zip_uint16_t time;
  zip_uint16_t date;
};

// The zip format's fields hold 1980 to 2107; a clock outside is clamped.
DosTime dos_time_utc(std::chrono::system_clock::time_point now) {
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  int year = tm.tm_year + 1900;
  if (year < 1980) return {0, (1u << 5) | 1u};
  if (year > 2107) year = 2107;
  return {static_cast<zip_uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2)),
          static_cast<zip_uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday)};
}

std::string archive_error(zip_t* archive) { return zip_error_strerror(zip_get_error(archive)); }

struct SourceFree {
  void operator()(zip_source_t* s) const { zip_source_free(s); }
};
using Source = std::unique_ptr<zip_source_t, SourceFree>;

Result<std::string> read_source(zip_source_t* source) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_source_stat(source, &st) != 0 || zip_source_open(source) != 0)
    return fail(zip_error_strerror(zip_source_error(source)));
  std::string bytes(static_cast<size_t>(st.size), '\0');
  const zip_int64_t n = zip_source_read(source, bytes.data(), st.size);
  zip_source_close(source);
  if (n < 0 || static_cast<zip_uint64_t>(n) != st.size)
    return fail(zip_error_strerror(zip_source_error(source)));
  return bytes;
}

std::string entry_name_of(const DeviceIdentity& identity) {
  return sanitized_device_filename(identity.name) + std::string(ENTRY_SUFFIX);
}

// The devices, in setup order, whose entry name another device before them
// already has (the first such name only), or none when every name is its own.
// Names are compared as a Mac's default file system compares them: entries
// that differ only in letter case or Unicode normalisation would be extracted
// into one file, one device's manifest and key over another's. Device names
// are quoted as JSON strings, so a message shows any name whole and on one
// line.
std::optional<std::string> shared_entry_name(const TriangleSetup& setup) {
  std::unordered_set<std::string> seen;
  for (const auto& identity : setup.identities) {
    const std::string key = caseless_file_name_key(entry_name_of(identity));
    if (seen.insert(key).second) continue;
    std::vector<std::string> sharing;
    std::string entry;
    for (const auto& other : setup.identities) {
      if (caseless_file_name_key(entry_name_of(other)) != key) continue;
      if (sharing.empty()) entry = entry_name_of(other);
      sharing.push_back(to_compact_json(Json(other.name)));
    }
    std::string names;
    for (size_t i = 0; i < sharing.size(); ++i)
      names += (i == 0 ? "" : i + 1 == sharing.size() ? " and " : ", ") + sharing[i];
    return "The devices " + names + " would share the file name " + to_compact_json(Json(entry)) +
           " in the archive; give each device a name of its own.";
  }
  return std::nullopt;
}

}  // namespace

std::string sanitized_device_filename(std::string_view name) {
  std::string out = replace_code_points(
      name, [](char32_t c) { return is_unicode_white_space(c) || c < 0x20 || (c >= 0x7f && c <= 0x9f); },
      "_");
  if (out.empty()) return "device";
  for (char& c : out) {
    switch (c) {
      case '\\':
      case '/':
      case ':':
      case '*':
      case '?':
      case '"':
      case '<':
      case '>':
      case '|': c = '_'; break;
      default: break;
    }
  }
  return out;
}

Result<std::string> build_export_archive(const TriangleSetup& setup,
                                         std::chrono::system_clock::time_point now) {
  if (setup.identities.empty()) return std::string(EMPTY_ARCHIVE);
  if (auto shared = shared_entry_name(setup)) return fail(std::move(*shared));
  const DosTime stamp = dos_time_utc(now);

  zip_error_t error;
  zip_error_init(&error);
  Source target(zip_source_buffer_create(nullptr, 0, 0, &error));
  if (!target) return fail(zip_error_strerror(&error));
  zip_t* archive = zip_open_from_source(target.get(), ZIP_TRUNCATE, &error);
  if (!archive) return fail(zip_error_strerror(&error));
  // The archive takes a reference of its own; ours outlives zip_close so the
  // written bytes can be read back.
  zip_source_keep(target.get());

  // libzip reads entry data only when the archive is closed.
  std::vector<std::string> texts;
  texts.reserve(setup.identities.size());
  auto abandon = [&](std::string message) {
    zip_discard(archive);
    return fail(std::move(message));
  };
  for (const auto& identity : setup.identities) {
    try {
      texts.push_back(triangle::to_pretty_text(triangle_manifest_for_identity(setup, identity)));
    } catch (const std::exception& e) {
      return abandon(e.what());
    }
    const std::string entry_name = entry_name_of(identity);
    zip_source_t* data = zip_source_buffer(archive, texts.back().data(), texts.back().size(), 0);
    if (!data) return abandon(archive_error(archive));
    const zip_int64_t index = zip_file_add(archive, entry_name.c_str(), data, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(data);
      return abandon(archive_error(archive));
    }
    const auto at = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive, at, ZIP_CM_STORE, 0) != 0 ||
        zip_file_set_dostime(archive, at, stamp.time, stamp.date, 0) != 0 ||
        zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, ENTRY_UNIX_MODE << 16) != 0)
      return abandon(archive_error(archive));
  }
  if (zip_close(archive) != 0) return abandon(archive_error(archive));
  return read_source(target.get());
}

Status export_bundles_to(const std::filesystem::path& path, const TriangleSetup& setup) {
  auto bytes = build_export_archive(setup, std::chrono::system_clock::now());
  if (!bytes) return bytes.take_error();
  return write_file_atomic(path, *bytes, FileMode::Private);
}

}  // namespace velmorrane::installer
