// Where the accounts that sign in to the home server live.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "velmorrane/base/json.hpp"
#include "velmorrane/base/result.hpp"

namespace velmorrane::self_hosted {

enum class PdsProvider { Bluesky, Velmorrane, Local, Custom };

// "bluesky", "velmorrane", "local", "custom".
std::string_view pds_provider_text(PdsProvider provider);

// Reads the bare string form ("local") or the object form ({"local": null}).
// Any other value fails with the unknown-variant text naming the four
// spellings.
Result<PdsProvider> pds_provider_from_json(const Json& value);

}  // namespace velmorrane::self_hosted
