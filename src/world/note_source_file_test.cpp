// Prepared samples as bytes: a round trip gives back the same synthesis, and every kind of
// damaged, foreign or mismatched file is refused.
#include "world/note_source_file.h"

#include <gtest/gtest.h>

#include <cstring>

#include "world/world_test_util.h"

namespace tv::world {
namespace {

TEST(NoteSourceFile, RoundTripSingsTheSameNote) {
  const auto x = test::Vowel(220, 0.3);
  const NoteSourceKey key = NoteSourceKey::Of(x, test::kFs, true);
  const NoteSource source = PrepareNoteSource(x, test::kFs, true);
  const std::string bytes = EncodeNoteSource(source, key);
  auto back = DecodeNoteSource(bytes, key);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(back->f0, source.f0);
  EXPECT_EQ(back->reference_hz, source.reference_hz);
  EXPECT_EQ(back->filters.periodic, source.filters.periodic);
  EXPECT_EQ(back->filters.aperiodic, source.filters.aperiodic);
  const std::vector<CurvePoint> curve = {{0, -1}, {0.4, 1}};
  EXPECT_EQ(*RenderNote(*back, 330, 0.5, curve), *RenderNote(source, 330, 0.5, curve));
  EXPECT_NE(key.Stem(), NoteSourceKey::Of(x, test::kFs, false).Stem());
}

// The bytes with their checksum made right again, as if written that way.
std::string Resealed(std::string bytes) {
  uint64_t h = 14695981039346656037ULL;
  for (std::size_t i = 0; i + 8 < bytes.size(); ++i) {
    h = (h ^ static_cast<unsigned char>(bytes[i])) * 1099511628211ULL;
  }
  std::memcpy(bytes.data() + bytes.size() - 8, &h, 8);
  return bytes;
}

TEST(NoteSourceFile, RefusesWhatDoesNotCheckOut) {
  const auto x = test::Vowel(220, 0.2);
  const NoteSourceKey key = NoteSourceKey::Of(x, test::kFs, true);
  const std::string good = EncodeNoteSource(PrepareNoteSource(x, test::kFs, true), key);
  auto other = x;
  other[100] += 1e-9;
  NoteSourceKey slow = key, rate = key;
  slow.fast = false;
  rate.fs = 48000;
  std::string flipped = good;
  flipped[good.size() / 2] ^= 0x10;
  std::string version = good;
  version[8] ^= 1;  // the engine version field
  std::string frames = good;
  frames[48] ^= 0x40;  // a frame count the file cannot hold
  std::string nan = good;
  std::memset(nan.data() + 64, 0xff, 8);  // the first F0 value: not a number
  const struct {
    const char* what;
    std::string bytes;
    NoteSourceKey key;
  } cases[] = {
      {"empty", "", key},
      {"cut short", good.substr(0, good.size() - 9), key},
      {"one byte more", good + "x", key},
      {"a flipped bit", flipped, key},
      {"another engine version", Resealed(version), key},
      {"a wrong frame count", Resealed(frames), key},
      {"a value that is not a number", Resealed(nan), key},
      {"not ours", std::string(good.size(), 'A'), key},
      {"other samples", good, NoteSourceKey::Of(other, test::kFs, true)},
      {"the other mode", good, slow},
      {"another rate", good, rate},
  };
  for (const auto& c : cases) {
    auto decoded = DecodeNoteSource(c.bytes, c.key);
    ASSERT_FALSE(decoded) << c.what;
    EXPECT_EQ(decoded.error().text(), "分析缓存无效") << c.what;
  }
  EXPECT_TRUE(DecodeNoteSource(Resealed(good), key));
}

}  // namespace
}  // namespace tv::world
