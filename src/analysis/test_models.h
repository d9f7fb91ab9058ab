// Paths of the small test graphs made at build time by scripts/testmodels/analysis_models.py,
// and tiny signal makers shared by the engine tests.
#pragma once

#include <cmath>
#include <string>
#include <vector>

namespace tv::test {

inline std::string AnalysisModel(const std::string& name) {
  return std::string(TV_BINARY_DIR) + "/test-models/analysis_models/" + name;
}

// A sine of hz at sr over [from, to) seconds of a total-seconds recording, silence elsewhere.
inline std::vector<double> ToneBetween(int sr, double total, double from, double to,
                                       double hz = 262.5, double amp = 0.5) {
  std::vector<double> y(static_cast<size_t>(std::llround(total * sr)), 0.0);
  for (size_t i = static_cast<size_t>(from * sr); i < static_cast<size_t>(to * sr) && i < y.size();
       ++i) {
    y[i] = amp * std::sin(2 * M_PI * hz * static_cast<double>(i) / sr);
  }
  return y;
}

}  // namespace tv::test
