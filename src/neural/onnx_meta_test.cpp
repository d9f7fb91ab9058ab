/*
 * Checks the metadata reader at two levels: scanONNXMeta on hand-built byte strings, and
 * readONNXMeta on files that hold the same kind of bytes. The entry helper builds well-formed key
 * and value records, and the cases place or damage them to pin down what is found and what is
 * ignored.
 */
#include "neural/onnx_meta.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tv {
namespace {

using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

// For vocab_size and 12 this gives 0x0a, 10, the key, 0x12, 2, the value: 16 bytes. Each length is
// a single byte, so keys and values must stay below 128 bytes; the longer value below is spelled
// out by hand.
std::string entry(const std::string& key, const std::string& value) {
  return "\x0a" + std::string(1, char(key.size())) + key + "\x12" +
         std::string(1, char(value.size())) + value;
}

TEST(ReadONNXMeta, RealModelMetadata) {
  auto meta = readONNXMeta(TV_BINARY_DIR "/test-models/neural_basics/meta.onnx");
  EXPECT_THAT(meta,
              UnorderedElementsAre(Pair("vocab_size", "25055"), Pair("lfr_window_size", "7"),
                                   Pair("lfr_window_shift", "6"), Pair("neg_mean", "-8.3,-9.1"),
                                   Pair("inv_stddev", "0.25,0.5")));
}

TEST(ReadONNXMeta, MissingFileIsEmpty) {
  EXPECT_THAT(readONNXMeta("/no/such/file.onnx"), IsEmpty());
}

TEST(ReadONNXMeta, ByteScanRules) {
  struct Case {
    const char* what;
    std::string bytes;
    // The whole map is compared, so a stray extra key fails a case just as a missing one does.
    std::map<std::string, std::string> expect;
  } cases[] = {
      {"plain entry", entry("vocab_size", "12"), {{"vocab_size", "12"}}},
      {"first occurrence not followed by 0x12 hides a later entry",
       "vocab_size\x08" + entry("vocab_size", "12"),
       {}},
      {"zero length", std::string("neg_mean\x12\x00", 10), {}},
      {"length beyond the buffer",
       "neg_mean\x12\x05"
       "abc",
       {}},
      {"key at the very end", "xx neg_mean", {}},
      {"two-byte length",
       "inv_stddev\x12\x81\x01" + std::string(129, 'v'),
       {{"inv_stddev", std::string(129, 'v')}}},
      {"unterminated varint at the end", "inv_stddev\x12\x81", {}},
      {"several keys",
       entry("lfr_window_size", "7") + entry("lfr_window_shift", "6"),
       {{"lfr_window_size", "7"}, {"lfr_window_shift", "6"}}},
  };
  // The two-byte length 0x81 0x01 decodes as 1 + (1 << 7) = 129, which matches the 129 characters
  // after it. In the case with length 5 only three bytes follow, so nothing may be returned.
  for (const Case& c : cases) {
    EXPECT_EQ(scanONNXMeta(c.bytes), c.expect) << c.what;
  }
}

TEST(ReadONNXMeta, LargeFilesAreReadAtBothEnds) {
  test::TempDir dir;
  // Overwrites as many bytes as the entry has, so the file keeps the exact size under test.
  auto withEntryAt = [](size_t size, size_t offset) {
    std::string bytes(size, '\0');
    std::string e = entry("vocab_size", "99");
    bytes.replace(offset, e.size(), e);
    return bytes;
  };
  struct Case {
    size_t size, offset;
    bool found;
  } cases[] = {
      {600000, 100, true},          // first block
      {600000, 600000 - 50, true},  // last block
      {600000, 300000, false},      // the unread middle
      {524288, 300000, true},       // at the limit the whole file is read
  };
  // At 600000 bytes an entry at 300000 must be missed, while the same offset in a file of 524288
  // bytes must be found.
  for (const Case& c : cases) {
    std::string path = dir / "m.onnx";
    test::WriteFile(path, withEntryAt(c.size, c.offset));
    EXPECT_EQ(readONNXMeta(path).count("vocab_size"), c.found ? 1u : 0u)
        << c.size << " @ " << c.offset;
  }
}

}  // namespace
}  // namespace tv
