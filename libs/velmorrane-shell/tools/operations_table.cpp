// Developer tool: prints the table of the shell's page operations as
// Markdown, or writes it into a document between its two marker lines.
//
// Usage: velmorrane-operations-table [--write docs/page-operations.md]
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "velmorrane/shell/operations/table.hpp"

int main(int argc, char** argv) {
  const std::string table = velmorrane::shell::operations_markdown();
  if (argc == 1) {
    std::cout << table;
    return 0;
  }
  if (argc != 3 || std::string(argv[1]) != "--write") {
    std::cerr << "usage: velmorrane-operations-table [--write FILE]\n";
    return 2;
  }
  std::ifstream in(argv[2]);
  std::stringstream text;
  text << in.rdbuf();
  std::string doc = text.str();
  const std::string begin = "<!-- operations table: begin -->\n", end = "<!-- operations table: end -->";
  auto from = doc.find(begin);
  auto to = doc.find(end);
  if (from == std::string::npos || to == std::string::npos || to < from) {
    std::cerr << argv[2] << ": no operations table markers\n";
    return 1;
  }
  doc.replace(from + begin.size(), to - from - begin.size(), table);
  std::ofstream(argv[2]) << doc;
  return 0;
}
