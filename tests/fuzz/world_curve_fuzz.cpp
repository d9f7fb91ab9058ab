// worldtool's inputs of any bytes: the curve file parser, and a short note through the whole
// vocoder (samples from the bytes as 16-bit PCM, pitch and length from the first bytes).
// Nothing may crash, hang, or produce a non-finite sample.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "world/curve_file.h"
#include "world/note_render.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto curve = tv::world::ParseCurveFile(text);
  if (size < 4) return 0;
  static const int kRates[] = {8000, 16000, 22050, 44100};
  const int fs = kRates[data[0] % 4];
  const double hz = 40 + data[1] * 4.0;
  const double sec = 0.01 + data[2] / 512.0;
  std::vector<double> x;
  for (size_t i = 3; i + 1 < size && x.size() < 6000; i += 2) {
    x.push_back(static_cast<int16_t>(data[i] | (data[i + 1] << 8)) / 32768.0);
  }
  std::vector<tv::CurvePoint> points = curve ? *curve : std::vector<tv::CurvePoint>{};
  auto y = tv::world::RenderNote(x, fs, hz, sec, points, data[0] & 4);
  if (y) {
    for (double v : *y) {
      if (!std::isfinite(v)) std::abort();
    }
  }
  return 0;
}
