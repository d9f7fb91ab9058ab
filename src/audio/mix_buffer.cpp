#include "audio/mix_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "audio/wav.h"

namespace tv {

MixBuffer::MixBuffer(size_t samples) : bytes_(samples * 4, 0) {}

// The floats live in byte storage: memcpy is the defined way in and out (and compiles to a
// plain load or store).
float MixBuffer::at(size_t i) const {
  float v;
  std::memcpy(&v, bytes_.data() + 4 * i, 4);
  return v;
}

void MixBuffer::put(size_t i, float v) { std::memcpy(bytes_.data() + 4 * i, &v, 4); }

void MixBuffer::putFrame(size_t i, double left, double right) {
  const auto l = static_cast<uint16_t>(floatToPCM16(left));
  const auto r = static_cast<uint16_t>(floatToPCM16(right));
  const uint8_t pcm[4] = {uint8_t(l), uint8_t(l >> 8), uint8_t(r), uint8_t(r >> 8)};
  std::memcpy(bytes_.data() + 4 * i, pcm, 4);
}

MixBuffer MixBuffer::FromRendered(std::vector<uint8_t> pcm) {
  MixBuffer mix;
  mix.bytes_ = std::move(pcm);
  mix.bytes_.resize(mix.bytes_.size() / 4 * 4);
  // Frame i's left sample is read before the float of sample i is written over the frame.
  for (size_t i = 0; i < mix.size(); ++i) {
    const auto v = static_cast<int16_t>(mix.bytes_[4 * i] | (mix.bytes_[4 * i + 1] << 8));
    mix.put(i, static_cast<float>(v / 32768.0));
  }
  return mix;
}

void MixBuffer::add(size_t begin, std::span<const double> piece) {
  if (begin >= size()) return;
  const size_t n = std::min(piece.size(), size() - begin);
  for (size_t j = 0; j < n; ++j) put(begin + j, static_cast<float>(at(begin + j) + piece[j]));
}

std::vector<uint8_t> MixBuffer::pack() && {
  double peak = 0;
  for (size_t i = 0; i < size(); ++i) peak = std::max(peak, std::abs(static_cast<double>(at(i))));
  const double gain = peak > 1e-6 ? kRenderedPeak / peak : 1;
  // Sample i's float occupies bytes 4i … 4i+3, exactly where its two 16-bit channels go, and
  // it is read before they are written.
  return std::move(*this).packFrames([&](size_t i) {
    const double v = at(i) * gain;
    return std::pair{v, v};
  });
}

}  // namespace tv
