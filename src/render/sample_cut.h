// Where a note cuts an over-long sample, and the fade that ends a cut sample. The renderer
// decides the cut; the tool bridge hands an external tool the cut, faded sample, while the
// built-in engine analyses the whole sample once and fades its output the same way, so one
// analysis serves notes of every length.
#pragma once

#include <cstddef>
#include <span>

namespace tv {

// How many samples of smp a note of noteSec sings: a sample longer than 1.4 × noteSec is cut
// at its quietest point among the 220 samples before that limit; otherwise all of it.
std::size_t notePart(std::span<const double> smp, double noteSec);

// The fade at the end of a sample cut to `used` samples: up to 10 ms, a quarter at most.
std::size_t cutFadeSamples(std::size_t used);

// Fades the last `fade` samples of x out along a raised cosine (the last one to 0).
void fadeOutTail(std::span<double> x, std::size_t fade);

}  // namespace tv
