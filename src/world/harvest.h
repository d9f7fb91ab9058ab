// Harvest: robust F0 with voicing for singing. Many narrow band-pass channels propose
// candidates from event spacing; each is refined and scored by its harmonics on a 1 ms grid,
// then the best ones are connected into smooth voiced runs.
#pragma once

#include <span>
#include <vector>

#include "world/common.h"

namespace tv::world {

struct HarvestOptions {
  double f0_floor_hz = kDefaultF0FloorHz;
  double f0_ceil_hz = kDefaultF0CeilHz;
};

// F0 in Hz per 5 ms frame (FrameCount frames), 0 where unvoiced.
std::vector<double> Harvest(std::span<const double> x, int fs, const HarvestOptions& options = {});

}  // namespace tv::world
