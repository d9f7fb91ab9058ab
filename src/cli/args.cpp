/*
 * Looks up a tool's positional arguments by index. Text that does not parse gives the fallback
 * silently, just as an index past the end does.
 */
#include "cli/args.h"

#include "core/text.h"

namespace tv::cli {

double ArgNumber(Args args, size_t i, double fallback) {
  if (i >= args.size()) return fallback;
  return ParseFloat(args[i]).value_or(fallback);
}

int64_t ArgInt(Args args, size_t i, int64_t fallback) {
  if (i >= args.size()) return fallback;
  return ParseInt(args[i]).value_or(fallback);
}

std::string ArgString(Args args, size_t i, const std::string& fallback) {
  return i < args.size() ? args[i] : fallback;
}

}  // namespace tv::cli
