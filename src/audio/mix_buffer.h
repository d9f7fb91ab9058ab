// A mono mix that becomes rendered audio without a second copy. Pieces are summed as 32-bit
// floats inside the very byte buffer that is later handed out packed (4 bytes per sample
// either way), so a render holds one buffer of 4 bytes per sample of song (635 MB for the
// hour a render may last) instead of a double mix plus its packed copy. The mixer keeps each
// track's rendered audio the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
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

  // The left channel of rendered audio (as ReadWAV would scale it), converted in place.
  static MixBuffer FromRendered(std::vector<uint8_t> pcm);

  // 16-bit stereo PCM whose frame i is frame(i) = {left, right}, written in place over the
  // mix: frame(i) may still read sample i of this buffer, never a sample before it.
  template <typename Frame>
  std::vector<uint8_t> packFrames(Frame frame) &&;

 private:
  MixBuffer() = default;
  void put(size_t i, float v);
  void putFrame(size_t i, double left, double right);
  std::vector<uint8_t> bytes_;
};

template <typename Frame>
std::vector<uint8_t> MixBuffer::packFrames(Frame frame) && {
  for (size_t i = 0; i < size(); ++i) {
    const auto [left, right] = frame(i);
    putFrame(i, left, right);
  }
  return std::move(bytes_);
}

}  // namespace tv
