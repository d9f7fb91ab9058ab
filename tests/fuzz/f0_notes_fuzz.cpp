// F0ToNotes on any track (the bytes as float32 frames, NaN and infinities included) and any hop
// and tempo: it ends, and every note has a positive length and starts no earlier than the
// previous one.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "analysis/f0_notes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // First byte: hop 1 … 40 ms; second: tempo 0 … 255 (0 gives no notes).
  const double hopMs = 1 + data[0] % 40;
  const double tempo = data[1];
  std::vector<float> f0((size - 2) / sizeof(float));
  // memcpy from an empty vector's null data is undefined even for zero bytes.
  if (!f0.empty()) std::memcpy(f0.data(), data + 2, f0.size() * sizeof(float));
  const std::vector<tv::Note> notes = tv::F0ToNotes(f0, hopMs, tempo);
  if (tempo == 0 && !notes.empty()) std::abort();
  double lastBeat = -1;
  for (const tv::Note& n : notes) {
    if (!(n.Length > 0) || n.Beat < lastBeat || n.Lyric != "a") std::abort();
    lastBeat = n.Beat;
  }
  (void)tv::medianSmooth(f0, data[0] % 16);
  (void)tv::medianMidi(f0);
  return 0;
}
