#include "self_hosted/pds_provider.hpp"

namespace velmorrane::self_hosted {
namespace {

constexpr std::string_view EXPECTED = "expected one of `bluesky`, `velmorrane`, `local`, `custom`";

std::optional<PdsProvider> from_text(std::string_view text) {
  if (text == "bluesky") return PdsProvider::Bluesky;
  if (text == "velmorrane") return PdsProvider::Velmorrane;
  if (text == "local") return PdsProvider::Local;
  if (text == "custom") return PdsProvider::Custom;
  return std::nullopt;
}

}  // namespace

std::string_view pds_provider_text(PdsProvider provider) {
  switch (provider) {
    case PdsProvider::Bluesky: return "bluesky";
    case PdsProvider::Velmorrane: return "velmorrane";
    case PdsProvider::Local: return "local";
    case PdsProvider::Custom: return "custom";
  }
  return "bluesky";
}

Result<PdsProvider> pds_provider_from_json(const Json& value) {
  std::string name;
  if (value.is_string()) {
    name = value.get<std::string>();
  } else if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
    name = value.begin().key();
  } else {
    return fail("invalid type: " + json_type_words(value) + ", expected enum PdsProvider");
  }
  if (auto p = from_text(name)) return *p;
  return fail("unknown variant `" + name + "`, " + std::string(EXPECTED));
}

}  // namespace velmorrane::self_hosted
