/*
 * Parses curve text line by line into points, stopping with the line number at the first malformed
 * line. Points keep the order of the file; times are not sorted or checked against each other.
 */
#include "world/curve_file.h"

#include <charconv>
#include <cmath>
#include <fmt/format.h>

namespace tv::world {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Reads one number at pos (after blanks); false when there is none.
bool ReadNumber(std::string_view line, std::size_t& pos, double& value) {
  while (pos < line.size() && IsSpace(line[pos])) ++pos;
  const char* begin = line.data() + pos;
  const char* end = line.data() + line.size();
  if (begin < end && *begin == '+') ++begin;  // from_chars does not take a leading '+'
  auto [ptr, ec] = std::from_chars(begin, end, value);
  // from_chars also accepts "inf" and "nan", so a successful parse still needs the finite check.
  if (ec != std::errc() || !std::isfinite(value)) return false;
  pos = static_cast<std::size_t>(ptr - line.data());
  return true;
}

}  // namespace

Result<std::vector<CurvePoint>> ParseCurveFile(std::string_view text) {
  std::vector<CurvePoint> points;
  std::size_t line_no = 0;
  while (!text.empty()) {
    // Counted before blank lines are skipped, so the reported number matches the line in the file.
    ++line_no;
    std::size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    // A last line without a newline is still parsed, after which the empty text ends the loop.
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    std::size_t pos = 0;
    while (pos < line.size() && IsSpace(line[pos])) ++pos;
    if (pos == line.size()) continue;
    CurvePoint p;
    if (!ReadNumber(line, pos, p.T) || !ReadNumber(line, pos, p.Semi)) {
      return Error(fmt::format("音高曲线第 {} 行格式错误", line_no));
    }
    while (pos < line.size() && IsSpace(line[pos])) ++pos;
    // Rejects a third field, as in "0.5 1 x".
    if (pos != line.size()) return Error(fmt::format("音高曲线第 {} 行格式错误", line_no));
    points.push_back(p);
  }
  return points;
}

}  // namespace tv::world
