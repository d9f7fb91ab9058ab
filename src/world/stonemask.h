// StoneMask: refines a coarse F0 track by the instantaneous frequency of its harmonics.
#pragma once

#include <span>
#include <vector>

namespace tv::world {

// f0_hz per 5 ms frame in, refined per frame out (0 stays 0; frames it cannot refine keep
// their input value).
std::vector<double> StoneMask(std::span<const double> x, int fs, std::span<const double> f0_hz);

}  // namespace tv::world
