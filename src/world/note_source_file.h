// A prepared sample (NoteSource) as bytes, so an analysis can outlive the process: a header
// naming what it was made from (the samples' count and two hashes, the rate, the mode and the
// engine version), the tracks, and a checksum over everything. Decoding trusts nothing: a
// file made from other samples, by another engine version or mode, cut short, altered or not
// ours at all is refused before anything is allocated from it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"
#include "world/note_render.h"

namespace tv::world {

// Raised whenever analysis or filter building changes what a NoteSource holds.
inline constexpr uint32_t kNoteSourceVersion = 2;

// What a NoteSource was prepared from.
struct NoteSourceKey {
  uint64_t samples = 0;             // sample count
  uint64_t hash_a = 0, hash_b = 0;  // two independent 64-bit hashes of the samples
  int fs = 0;
  bool fast = false;

  static NoteSourceKey Of(std::span<const double> x, int fs, bool fast);
  // "HASH_A-full" / "HASH_A-fast": a file name stem that differs between keys in practice.
  std::string Stem() const;
};

std::string EncodeNoteSource(const NoteSource& source, const NoteSourceKey& key);

// The NoteSource in bytes made by EncodeNoteSource for this very key; anything else is an
// error ("分析缓存无效").
Result<NoteSource> DecodeNoteSource(std::string_view bytes, const NoteSourceKey& key);

}  // namespace tv::world
