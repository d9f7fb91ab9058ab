// The bookkeeping around HTDemucs runs: the network sees fixed windows of 343980 stereo frames;
// a song is cut into windows every 257985 frames, each output is faded in and out, summed into
// the stems with its weights, and the sums are divided by the weights at the end. Stems are
// held as 32-bit floats (the network's own precision): a 10-minute song's four stereo stems
// take 850 MB instead of 1.7 GB.
#pragma once

#include <array>
#include <span>
#include <string_view>
#include <vector>

namespace tv {

inline constexpr size_t kDemucsWindowFrames = 343980;
inline constexpr size_t kDemucsStrideFrames = 257985;  // three quarters of the window
inline constexpr size_t kDemucsFadeFrames = 85995;     // a quarter of the window
inline constexpr int kDemucsSampleRate = 44100;
inline constexpr std::array<std::string_view, 4> demucsStemNames = {"drums", "bass", "other",
                                                                    "vocals"};

// 1 everywhere but a linear ramp i / 85995 over the first and last 85995 values.
const std::vector<double>& demucsWindow();

// ⌈frames / stride⌉, at least 1.
size_t demucsChunkCount(size_t frames);

// The stems being summed: four interleaved stereo buffers. A frame's weight (the sum of the
// windows over it) is worked out when the sums are divided, not stored.
class DemucsAccumulator {
 public:
  explicit DemucsAccumulator(size_t frames);

  size_t frames() const { return frames_; }
  // Chunk c covers frames start … start + len − 1 of the song.
  size_t chunkStart(size_t chunk) const { return chunk * kDemucsStrideFrames; }
  size_t chunkLength(size_t chunk) const;

  // Channel-major network input [2, W] for chunk c from the interleaved mix, zero-padded.
  void fillInput(std::span<const float> mix, size_t chunk, std::span<float> input) const;

  // Adds one network output [4, 2, W] (stem-major, then channel) for chunk c.
  void add(size_t chunk, std::span<const float> output);

  // Divides every stem sample by its frame's weight (at least 1e-8) and hands the stems over in
  // the order of demucsStemNames.
  std::array<std::vector<float>, 4> finish() &&;

  // The sum of the windows of every chunk over frame f.
  double weight(size_t f) const;

 private:
  size_t frames_;
  std::array<std::vector<float>, 4> stems_;
};

}  // namespace tv
