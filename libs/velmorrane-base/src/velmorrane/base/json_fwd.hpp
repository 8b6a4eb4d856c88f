// The JSON value type by name only, for headers that declare functions taking
// or returning it; sources that build or read values include json.hpp.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace velmorrane {

using Json = nlohmann::ordered_json;

}  // namespace velmorrane
