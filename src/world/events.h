// F0 from the spacing of four event types in a band-limited signal (falling and rising zero
// crossings, peaks and dips), as DIO and Harvest read it from each filtered channel.
#pragma once

#include <array>
#include <span>
#include <vector>

namespace tv::world {

// One F0 value per frame time for each event type; 0 where the series cannot say (fewer
// than 3 intervals overall, or the frame sits in a stretch without events, such as silence).
using EventF0 = std::array<std::vector<double>, 4>;

// y: the filtered signal at fs; times_sec: increasing frame times. Returns false when any
// series has fewer than 3 intervals (nothing usable in this channel).
bool FourEventF0(std::span<const double> y, double fs, std::span<const double> times_sec,
                 EventF0& out);

}  // namespace tv::world
