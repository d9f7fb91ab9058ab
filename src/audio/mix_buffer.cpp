#include "audio/mix_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
  for (size_t i = 0; i < size(); ++i) {
    const auto v = static_cast<uint16_t>(floatToPCM16(at(i) * gain));
    const uint8_t pcm[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v), uint8_t(v >> 8)};
    std::memcpy(bytes_.data() + 4 * i, pcm, 4);
  }
  return std::move(bytes_);
}

}  // namespace tv
