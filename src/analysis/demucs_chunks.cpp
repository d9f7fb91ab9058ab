/*
 * Cuts a song into overlapping windows and blends the network's outputs back into continuous
 * stems. For each chunk the caller runs fillInput, the network and add, exactly once, since add
 * accumulates; finish then divides by the window weights and consumes the object. The overlap,
 * 343980 − 257985 = 85995 frames, equals the fade length, so one window fades out exactly while
 * the next fades in.
 */
#include "analysis/demucs_chunks.h"

#include <algorithm>

namespace tv {

const std::vector<double>& demucsWindow() {
  // Built on the first call and shared by all accumulators afterwards.
  static const std::vector<double> window = [] {
    std::vector<double> w(kDemucsWindowFrames, 1.0);
    for (size_t i = 0; i < kDemucsFadeFrames; ++i) {
      const double ramp = static_cast<double>(i) / kDemucsFadeFrames;
      w[i] = ramp;
      w[kDemucsWindowFrames - 1 - i] = ramp;
    }
    return w;
  }();
  return window;
}

size_t demucsChunkCount(size_t frames) {
  // Rounds up: 257986 frames give (257986 + 257984) / 257985 = 2. The last chunk therefore holds
  // at most one stride of the song and never reaches its own fade-out.
  return std::max<size_t>(1, (frames + kDemucsStrideFrames - 1) / kDemucsStrideFrames);
}

DemucsAccumulator::DemucsAccumulator(size_t frames) : frames_(frames) {
  for (std::vector<float>& s : stems_) s.assign(2 * frames, 0.0f);
}

size_t DemucsAccumulator::chunkLength(size_t chunk) const {
  const size_t start = chunkStart(chunk);
  // Without this the unsigned subtraction below would wrap for a chunk past the end.
  if (start >= frames_) return 0;
  return std::min(frames_, start + kDemucsWindowFrames) - start;
}

void DemucsAccumulator::fillInput(std::span<const float> mix, size_t chunk,
                                  std::span<float> input) const {
  // The buffer still holds the previous chunk, so it is cleared before a shorter last chunk is
  // copied in.
  std::fill(input.begin(), input.end(), 0.0f);
  const size_t start = chunkStart(chunk);
  const size_t len = chunkLength(chunk);
  if (input.size() < 2 * kDemucsWindowFrames || mix.size() < 2 * frames_) return;
  for (size_t i = 0; i < len; ++i) {
    input[i] = mix[2 * (start + i)];
    input[kDemucsWindowFrames + i] = mix[2 * (start + i) + 1];
  }
}

void DemucsAccumulator::add(size_t chunk, std::span<const float> output) {
  constexpr size_t W = kDemucsWindowFrames;
  if (output.size() < 4 * 2 * W) return;
  const std::vector<double>& w = demucsWindow();
  const size_t start = chunkStart(chunk);
  const size_t len = chunkLength(chunk);
  for (size_t s = 0; s < stems_.size(); ++s) {
    float* stem = stems_[s].data() + 2 * start;
    // Stem s has its left channel at 2s × W and its right one W later; the fourth stem starts at 6
    // × W.
    const float* left = output.data() + (s * 2) * W;
    const float* right = left + W;
    for (size_t i = 0; i < len; ++i) {
      stem[2 * i] += static_cast<float>(left[i] * w[i]);
      stem[2 * i + 1] += static_cast<float>(right[i] * w[i]);
    }
  }
}

double DemucsAccumulator::weight(size_t f) const {
  // Windows are longer than the stride but shorter than two: chunk f / stride and the one
  // before it are the only ones that can cover f.
  const std::vector<double>& w = demucsWindow();
  const size_t last = f / kDemucsStrideFrames;
  double sum = 0;
  // Starting at 0 for the first stride avoids wrapping below zero. For frame 347985 the candidates
  // are chunks 0 and 1: offset 347985 lies beyond chunk 0, so only w[90000] = 1 of chunk 1 counts.
  for (size_t c = last > 0 ? last - 1 : 0; c <= last; ++c) {
    const size_t start = chunkStart(c);
    if (f >= start && f - start < chunkLength(c)) sum += w[f - start];
  }
  return sum;
}

std::array<std::vector<float>, 4> DemucsAccumulator::finish() && {
  for (size_t f = 0; f < frames_; ++f) {
    // Frame 0 has weight 0 and a sum of 0; the floor makes it 0 instead of 0 / 0.
    const double wt = std::max(weight(f), 1e-8);
    for (std::vector<float>& stem : stems_) {
      stem[2 * f] = static_cast<float>(stem[2 * f] / wt);
      stem[2 * f + 1] = static_cast<float>(stem[2 * f + 1] / wt);
    }
  }
  return std::move(stems_);
}

}  // namespace tv
