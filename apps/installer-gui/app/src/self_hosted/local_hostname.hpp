// The edge host name: its normal form, rules, URLs and the hosts-file block.
#pragma once

#include <string_view>

namespace velmorrane::self_hosted {

// The name the edge answers to unless the user picks another.
inline constexpr std::string_view DEFAULT_EDGE_HOSTNAME = "velmorrane.localhost";

}  // namespace velmorrane::self_hosted
