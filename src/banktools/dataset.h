// The dataset maker: short random phrases of Japanese syllables sung by the active bank at
// full quality, trimmed, written as WAVs with a transcriptions.csv of phonemes and their
// durations (name, ph_seq, ph_dur) for training neural singing models.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/work_progress.h"

namespace tv {

// Writes count items into outDir (wavs/ and transcriptions.csv); the same seed gives the
// same phrases. Items that fail are left out of the CSV; when any failed the result is an error
// naming the count and the first, after the rest is written. Each item is counted on
// *progress when given.
Status MakeDataset(const std::string& outDir, int64_t count, int64_t seed,
                   WorkProgress* progress = nullptr);

// x without leading and trailing silence below ratio × peak, keeping 20 ms of margin.
std::vector<double> trimSilence(std::span<const double> x, double ratio);

// Rendered audio (16-bit stereo PCM) back to mono samples: the left channel ÷ 32 768.
std::vector<double> pcmToFloat64(std::span<const uint8_t> pcm);

// The phonemes of a dataset syllable ("ka" → k a); {"a"} when unknown.
std::vector<std::string> dsPhonemesOf(const std::string& syllable);

}  // namespace tv
