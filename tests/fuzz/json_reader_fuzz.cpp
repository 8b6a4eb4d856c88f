// The strict JSON reader: any text either fails cleanly or gives a value
// whose written forms read back as the same value.
#include "fuzz_support.hpp"
#include "velmorrane/base/json.hpp"

using namespace velmorrane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = fuzz::as_text(data, size);
  for (auto duplicates : {DuplicateKeys::Reject, DuplicateKeys::LastWins}) {
    auto value = parse_json(text, duplicates);
    if (!value) {
      fuzz::require(!value.error().empty(), "a refused document has a reason");
      continue;
    }
    for (const std::string& written : {to_compact_json(*value), to_pretty_json(*value)}) {
      auto again = parse_json(written, DuplicateKeys::Reject);
      fuzz::require(static_cast<bool>(again), "what the writer wrote reads back");
      fuzz::require(*again == *value, "a written value reads back unchanged");
    }
  }
  return 0;
}
