// DIO: fast coarse F0. Low-passed copies of the signal at a few cut-offs each propose an F0
// from event spacing; the most consistent band wins per frame. Pair it with StoneMask.
#pragma once

#include <span>
#include <vector>

#include "world/common.h"

namespace tv::world {

struct DioOptions {
  double f0_floor_hz = kDefaultF0FloorHz;
  double f0_ceil_hz = kDefaultF0CeilHz;
  double channels_per_octave = 2;
  int decimation = 1;  // 1..12; the search runs at fs / decimation
};

// F0 in Hz per 5 ms frame (FrameCount frames), 0 where unvoiced.
std::vector<double> Dio(std::span<const double> x, int fs, const DioOptions& options = {});

}  // namespace tv::world
