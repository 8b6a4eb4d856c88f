// Build-time tool: what Velmorrane.app says about the explorer (see
// velmorrane/shell/bundle.hpp), from the explorer's own application context.
#include <iostream>

#include "explorer/context.hpp"
#include "velmorrane/shell/bundle.hpp"

int main(int argc, char** argv) {
  using namespace velmorrane::explorer;
  auto context = application_context_builder(embedded_page_files(), default_window_icon());
  if (!context) {
    std::cerr << context.error() << '\n';
    return 1;
  }
  return velmorrane::shell::bundle_tool_main(argc, argv, context->shell);
}
