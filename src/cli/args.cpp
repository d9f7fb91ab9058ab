#include "cli/args.h"

#include <charconv>
#include <cmath>

namespace tv::cli {

double ArgNumber(Args args, size_t i, double fallback) {
  if (i >= args.size() || args[i].empty()) return fallback;
  const std::string& s = args[i];
  const char* begin = s.data();
  if (*begin == '+') ++begin;  // ParseFloat accepts a leading plus, from_chars does not
  double v = 0;
  auto [end, ec] = std::from_chars(begin, s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return fallback;
  return v;
}

int64_t ArgInt(Args args, size_t i, int64_t fallback) {
  if (i >= args.size() || args[i].empty()) return fallback;
  const std::string& s = args[i];
  const char* begin = s.data();
  if (*begin == '+') ++begin;
  int64_t v = 0;
  auto [end, ec] = std::from_chars(begin, s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return fallback;
  return v;
}

std::string ArgString(Args args, size_t i, const std::string& fallback) {
  return i < args.size() ? args[i] : fallback;
}

}  // namespace tv::cli
