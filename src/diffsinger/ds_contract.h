// What the pipeline feeds each DiffSinger model and reads back: the names and element types
// of every input and output. Loading opens the models with these names; the bank check-up
// compares them with what each model file really declares.
#pragma once

#include <string>
#include <vector>

#include "neural/tensor.h"

namespace tv {

struct DSPort {
  std::string name;
  TensorType type;
};

struct DSModelContract {
  std::string label;  // the model's name in load errors and reports
  std::vector<DSPort> inputs;
  std::vector<DSPort> outputs;

  std::vector<std::string> inputNames() const;
  std::vector<std::string> outputNames() const;
};

const DSModelContract& AcousticContract();
const DSModelContract& VocoderContract();
const DSModelContract& DurLinguisticContract();
const DSModelContract& DurationContract();
const DSModelContract& PitchLinguisticContract();
const DSModelContract& PitchContract();
const DSModelContract& VarianceLinguisticContract();
const DSModelContract& VarianceContract();

}  // namespace tv
