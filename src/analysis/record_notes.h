// Notes from a recording (a microphone take or any mono audio): silence trimmed with the help
// of VAD and the energy detector, F0 from RMVPE, then segmentation into notes.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/model.h"

namespace tv {

struct RecordedNotes {
  std::vector<Note> Notes;
  std::vector<float> F0;  // also filled when no notes were found
  Status Err;             // failure, if any
};

// Pure; runs on a background thread in the editor.
RecordedNotes RecordToNotes(std::span<const double> rec, int sr, const std::string& rmvpePath,
                            double tempo);

// rmvpe.onnx in the model folder, models/rmvpe.onnx, models/rmvpe/rmvpe.onnx,
// resamplers/rmvpe.onnx; "" when none exists.
std::string FindRMVPE();

}  // namespace tv
