// Time of reading the installer's profile when it holds many keys besides its
// own: the file read within its bound, parsed, checked for repeated keys and
// decoded into the profile, as every command that reads the profile does.
//
//   velmorrane-bench-records [runs] [keys...]
//
// Prints, per key count, the file's size and the median and slowest of `runs`
// runs, in seconds. Defaults: 5 runs of 16,000 and 64,000 keys.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "self_hosted/manifests.hpp"
#include "timing.hpp"
#include "velmorrane/base/atomic_file.hpp"
#include "velmorrane/base/json.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velmorrane;
using velmorrane::bench::timed;

// The profile of an installation with `keys` more members, each a short key
// and a number, written in the order a reader must keep.
std::string profile_with_extra_keys(std::size_t keys) {
  self_hosted::InstallContext context;
  context.install_root = "/Users/someone/.velmorrane";
  context.postgres_data_dir = "/Users/someone/.velmorrane/postgres";
  context.edge_hostname = "velmorrane.local";
  Json profile = self_hosted::InstallerProfile::from_context(context).to_json();
  std::string text = to_compact_json(profile);
  text.pop_back();
  char member[64];
  for (std::size_t i = 0; i < keys; ++i) {
    std::snprintf(member, sizeof member, ",\"x%zu\":%zu", keys - i, i);
    text += member;
  }
  return text + "}";
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::vector<std::size_t> counts;
  for (int i = 2; i < argc; ++i)
    counts.push_back(static_cast<std::size_t>(std::strtoull(argv[i], nullptr, 10)));
  if (counts.empty()) counts = {16000, 64000};

  char folder_template[] = "/tmp/velmorrane-bench-records-XXXXXX";
  if (!::mkdtemp(folder_template)) return 1;
  const fs::path folder = folder_template;
  const fs::path path = folder / PROFILE_FILE_NAME;

  std::printf("| keys | file (KB) | reading, median (s) | reading, slowest (s) |\n|---|---|---|---|\n");
  int status = 0;
  for (std::size_t keys : counts) {
    const std::string text = profile_with_extra_keys(keys);
    if (text.size() > MAX_RECORD_BYTES) {
      std::fprintf(stderr, "%zu keys: %zu bytes, more than a profile may hold\n", keys, text.size());
      status = 1;
      continue;
    }
    if (!write_file_atomic(path, text, FileMode::Private)) return 1;
    auto reading = timed(runs, [&] {
      auto profile = self_hosted::read_installer_profile(path);
      if (!profile) {
        std::fprintf(stderr, "%s\n", profile.error().c_str());
        status = 1;
      }
    });
    std::printf("| %zu | %.0f | %.3f | %.3f |\n", keys, static_cast<double>(text.size()) / 1024,
                reading[reading.size() / 2], reading.back());
    std::fflush(stdout);
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return status;
}
