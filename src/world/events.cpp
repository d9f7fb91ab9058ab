#include "world/events.h"

#include <algorithm>
#include <cstddef>

namespace tv::world {

namespace {

// Intervals of one event series: midpoint time and frequency of each pair.
struct Intervals {
  std::vector<double> time_sec;
  std::vector<double> f0_hz;
};

void AddInterval(Intervals& out, double& previous, bool& have_previous, double location,
                 double fs) {
  if (have_previous && location > previous) {
    out.time_sec.push_back((previous + location) / 2 / fs);
    out.f0_hz.push_back(fs / (location - previous));
  }
  previous = location;
  have_previous = true;
}

// Sub-sample locations of sign changes of v, from positive to non-positive (falling) or
// negative to non-negative (rising); offset shifts them (0.5 for a first difference).
void Crossings(std::span<const double> v, double offset, double fs, Intervals& falling,
               Intervals& rising) {
  double last_fall = 0, last_rise = 0;
  bool have_fall = false, have_rise = false;
  for (std::size_t i = 0; i + 1 < v.size(); ++i) {
    double a = v[i], b = v[i + 1];
    if (a > 0 && b <= 0) {
      AddInterval(falling, last_fall, have_fall, i + offset + a / (a - b), fs);
    } else if (a < 0 && b >= 0) {
      AddInterval(rising, last_rise, have_rise, i + offset + a / (a - b), fs);
    }
  }
}

// Interpolates one series to the frame times; frames far from any event stay 0.
void ToFrames(const Intervals& s, std::span<const double> times_sec, std::vector<double>& out) {
  out.assign(times_sec.size(), 0.0);
  std::size_t n = s.time_sec.size();
  std::size_t seg = 0;
  for (std::size_t i = 0; i < times_sec.size(); ++i) {
    double t = times_sec[i];
    while (seg + 2 < n && s.time_sec[seg + 1] < t) ++seg;
    double t0 = s.time_sec[seg], t1 = s.time_sec[seg + 1];
    double f0 = s.f0_hz[seg], f1 = s.f0_hz[seg + 1];
    // A gap much longer than the periods on either side means no periodic signal there;
    // outside the series, extrapolate for at most about one period.
    double reach = 1.0 / std::min(f0, f1);
    if (t < t0 - reach || t > t1 + reach) continue;
    if (t > t0 && t < t1 && (t1 - t0) > 3 * reach) continue;
    out[i] = f0 + (f1 - f0) * (t - t0) / (t1 - t0);
  }
}

}  // namespace

bool FourEventF0(std::span<const double> y, double fs, std::span<const double> times_sec,
                 EventF0& out) {
  std::array<Intervals, 4> series;
  Crossings(y, 0.0, fs, series[0], series[1]);
  std::vector<double> diff(y.size() > 1 ? y.size() - 1 : 0);
  for (std::size_t i = 0; i + 1 < y.size(); ++i) diff[i] = y[i + 1] - y[i];
  // Peaks are where the slope falls through zero, dips where it rises.
  Crossings(diff, 0.5, fs, series[2], series[3]);
  for (const auto& s : series) {
    if (s.f0_hz.size() < 3) return false;
  }
  for (int k = 0; k < 4; ++k) ToFrames(series[k], times_sec, out[k]);
  return true;
}

}  // namespace tv::world
