// The stored installer profile and gateway configuration: any text either
// fails with a reason or gives a record that writes and reads back unchanged.
#include "fuzz_support.hpp"
#include "self_hosted/manifests.hpp"
#include "velmorrane/base/json.hpp"

using namespace velmorrane;
using namespace velmorrane::self_hosted;

namespace {

template <typename Record>
void check_reader(std::string_view text) {
  auto record = Record::parse(text);
  if (!record) {
    fuzz::require(!record.error().empty(), "a refused record has a reason");
    return;
  }
  const std::string written = to_pretty_json(record->to_json());
  auto again = Record::parse(written);
  fuzz::require(static_cast<bool>(again), "a written record reads back");
  fuzz::require(again->to_json() == record->to_json(), "a written record reads back unchanged");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = fuzz::as_text(data, size);
  check_reader<InstallerProfile>(text);
  check_reader<GatewayApplicationManifest>(text);
  return 0;
}
