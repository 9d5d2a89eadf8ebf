#ifndef SCANTAPE_TESTS_SUPPORT_PICK_TABLE_H_
#define SCANTAPE_TESTS_SUPPORT_PICK_TABLE_H_

// Lines of the table of winners that scantape-pick prints.

#include <string>

// The line of frame |n| in the table of winners in |out|, or "".
inline std::string table_line(const std::string& out, unsigned n) {
  std::string number = std::to_string(n);
  const std::string start =
      "\n" + std::string(5 - number.size(), ' ') + number + "  ";
  const std::size_t at = out.find(start);
  if (at == std::string::npos) return "";
  return out.substr(at + 1, out.find('\n', at + 1) - at - 1);
}

#endif  // SCANTAPE_TESTS_SUPPORT_PICK_TABLE_H_
