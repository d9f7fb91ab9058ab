// Text helpers: UTF-8 code points, and the Go-style formatting the log lines are written in
// (%q quoting, %v durations and lists, rune-counted padding for %-8s / %8s).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tv {

// The code point starting at byte i of s (i < s.size()), advancing i past it; a byte that does
// not start a valid sequence decodes as U+FFFD and advances i by one.
char32_t NextCodePoint(std::string_view s, size_t& i);
// Code points of s; each byte that does not start a valid sequence decodes as U+FFFD.
std::vector<char32_t> DecodeUtf8(std::string_view s);
std::string EncodeUtf8(char32_t cp);
std::string EncodeUtf8(const std::vector<char32_t>& cps);
// Number of code points ("characters") in s.
size_t RuneCount(std::string_view s);

// %-Ns and %Ns: pad with spaces to width code points (never truncates).
std::string PadRight(std::string_view s, size_t width);
std::string PadLeft(std::string_view s, size_t width);

// %q: double-quoted with Go's backslash escapes; printable Unicode stays as it is.
std::string Quote(std::string_view s);

// %v of a duration: 850ms, 1.234s, 12.5µs, 0s (Go's time.Duration.String).
std::string FormatDuration(std::chrono::nanoseconds d);

// Whitespace trimming as Go's strings.TrimSpace (ASCII and Unicode spaces).
std::string_view TrimSpace(std::string_view s);
std::string ToLowerAscii(std::string_view s);
bool HasSuffix(std::string_view s, std::string_view suffix);
bool HasPrefix(std::string_view s, std::string_view prefix);

// Numbers as Go's ParseFloat / Atoi read them (optional sign, no surrounding space); none when
// the text is not a number or out of range.
std::optional<double> ParseFloat(std::string_view s);
std::optional<int64_t> ParseInt(std::string_view s);

}  // namespace tv
