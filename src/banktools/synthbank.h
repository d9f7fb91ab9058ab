// The synthetic-bank tool: copies a UTAU bank while blending every recording with a
// three-harmonic voice that follows the recording's own pitch and loudness, and carries the
// bank's oto.ini, character.txt and pictures over.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "banktools/file_batch.h"
#include "core/error.h"
#include "core/work_progress.h"

namespace tv {

// Writes the blended bank into dstDir (srcDir + "-synth" when empty); mix in (0, 1] is the
// share of the synthetic voice. An error means nothing was done; recordings that fail are
// counted in the batch (written: recordings written). Each recording is counted on
// *progress when given.
Result<FileBatch> SynthizeBank(const std::string& srcDir, const std::string& dstDir, double mix,
                               bool verbose, WorkProgress* progress = nullptr);

// One recording blended with its synthetic voice.
std::vector<double> synthizeOne(std::span<const double> x, int sr, double mix);

// Autocorrelation pitch track in Hz, one value per 10 ms hop (0 = unvoiced); empty when the
// recording is shorter than one 40 ms frame.
std::vector<double> trackF0(std::span<const double> x, int sr);

}  // namespace tv
