// A mono mix that becomes rendered audio without a second copy. Pieces are summed as 32-bit
// floats inside the very byte buffer that is later handed out packed (4 bytes per sample
// either way), so a render holds one buffer of 4 bytes per sample of song (635 MB for the
// hour a render may last) instead of a double mix plus its packed copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tv {

class MixBuffer {
 public:
  // `samples` zero samples.
  explicit MixBuffer(size_t samples);

  size_t size() const { return bytes_.size() / 4; }
  float at(size_t i) const;

  // Adds piece into the mix from sample `begin` on; what falls past the end is dropped.
  void add(size_t begin, std::span<const double> piece);

  // The mix peak-normalised to 0.85 of full scale (gain 1 when near silent) as rendered
  // audio, exactly as PackRenderedAudio packs it, converted in place.
  std::vector<uint8_t> pack() &&;

 private:
  void put(size_t i, float v);
  std::vector<uint8_t> bytes_;
};

}  // namespace tv
