/*
 * Finds one field of the kernel's status text and converts it to bytes.
 */
#include "support/proc_status.h"

#include <fstream>
#include <string>

namespace tv::test {

size_t ProcStatusBytes(std::string_view field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    // The colon check stops "VmR" from matching "VmRSS".
    if (line.size() > field.size() && line.starts_with(field) && line[field.size()] == ':') {
      return std::stoull(line.substr(field.size() + 1)) * 1024;
    }
  }
  return 0;
}

}  // namespace tv::test
