// Notes from an F0 track (Hz per frame, 0 = unvoiced): median smoothing, segmentation into
// stable-pitch stretches with a four-frame look-ahead for blips, and merging of neighbours.
#pragma once

#include <span>
#include <vector>

#include "core/model.h"

namespace tv {

// Each frame becomes the median (upper middle on even counts) of the frames within win/2 of it
// that lie inside the track; the track is returned unchanged when win < 3 or win > its length.
std::vector<float> medianSmooth(std::span<const float> a, int win);

// Median MIDI number of the frames above 40 Hz; 0 when there are none.
double medianMidi(std::span<const float> f0);

// Notes with lyric "a" on the beat grid of tempo; callers pass hopMs = 10.
std::vector<Note> F0ToNotes(std::span<const float> f0, double hopMs, double tempo);

}  // namespace tv
