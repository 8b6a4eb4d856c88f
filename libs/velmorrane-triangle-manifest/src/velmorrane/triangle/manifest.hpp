// The version-1 triangle manifest: what one device of the triangle needs to
// know about itself and the other two.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velmorrane/base/json.hpp"
#include "velmorrane/base/result.hpp"

namespace velmorrane::triangle {

struct DeviceStoragePolicy {
  std::string data_root;
  std::optional<std::uint64_t> max_bytes;
  std::optional<std::uint64_t> warn_bytes;
};

}  // namespace velmorrane::triangle
