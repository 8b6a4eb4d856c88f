// Build-time tool: what the installer's application bundle says about it
// (see velmorrane/shell/bundle.hpp), from its own application context.
#include "startup.hpp"
#include "velmorrane/shell/bundle.hpp"

int main(int argc, char** argv) {
  return velmorrane::shell::bundle_tool_main(argc, argv,
                                             velmorrane::installer::application_context_builder());
}
