// The URL parser: any text either fails with a reason or gives a URL whose
// serialised form parses back to the same URL.
#include "fuzz_support.hpp"
#include "self_hosted/url.hpp"

using namespace velmorrane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto url = self_hosted::parse_url(fuzz::as_text(data, size));
  if (!url) {
    fuzz::require(!url.error().empty(), "a refused URL has a reason");
    return 0;
  }
  fuzz::require(url->scheme == "http" || url->scheme == "https", "only http and https are accepted");
  fuzz::require(!url->path.empty() && url->path.front() == '/', "the path begins with /");
  const std::string href = url->href();
  auto again = self_hosted::parse_url(href);
  fuzz::require(static_cast<bool>(again), "a serialised URL parses");
  fuzz::require(again->href() == href, "serialising is stable");
  fuzz::require(again->host == url->host && again->port == url->port && again->path == url->path,
                "a serialised URL keeps host, port and path");
  return 0;
}
