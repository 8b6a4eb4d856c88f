// Who made a program and what it is called as a package: part of its
// application context, read by the packaging step.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "velmorrane/base/result.hpp"

namespace velmorrane::shell {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;
  std::vector<std::string> build_metadata;
};

// "MAJOR.MINOR.PATCH[-pre][+build]" without leading zeros.
Result<SemanticVersion> parse_semantic_version(std::string_view text);

struct PackageInformation {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

}  // namespace velmorrane::shell
