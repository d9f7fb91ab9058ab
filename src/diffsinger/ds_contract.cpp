/*
 * Holds the fixed table of ports for each model: the names and element types of its inputs and
 * outputs. Each accessor returns a reference to one contract, and inputNames and outputNames
 * derive plain name lists from it, such as those handed over when a model is opened. CheckDSBank
 * compares the same entries with a model's real ports, so changing an entry changes which banks
 * pass.
 */
#include "diffsinger/ds_contract.h"

namespace tv {

namespace {

constexpr TensorType F = TensorType::Float, I = TensorType::Int64, B = TensorType::Bool;

// Keeps the order of the ports, so a name's index in the list matches its port's index in the
// contract.
std::vector<std::string> namesOf(const std::vector<DSPort>& ports) {
  std::vector<std::string> out;
  for (const DSPort& p : ports) out.push_back(p.name);
  return out;
}

// Shared by the three linguistic contracts, which copy it when they are first built. That first
// call must come after this file's static initialisation, as any call made from main onwards does.
const std::vector<DSPort> kLinguisticOutputs = {{"encoder_out", F}, {"x_masks", B}};

}  // namespace

std::vector<std::string> DSModelContract::inputNames() const { return namesOf(inputs); }
std::vector<std::string> DSModelContract::outputNames() const { return namesOf(outputs); }

const DSModelContract& AcousticContract() {
  // A function-local static is built once, on the first call, even when threads race for it, and
  // lives until the program ends. Callers may keep the reference.
  static const DSModelContract c{"acoustic",
                                 {{"tokens", I},
                                  {"languages", I},
                                  {"durations", I},
                                  {"f0", F},
                                  {"breathiness", F},
                                  {"voicing", F},
                                  {"gender", F},
                                  {"velocity", F},
                                  {"depth", F},
                                  {"steps", I}},
                                 {{"mel", F}}};
  return c;
}

const DSModelContract& VocoderContract() {
  static const DSModelContract c{"vocoder", {{"mel", F}, {"f0", F}}, {{"waveform", F}}};
  return c;
}

// Takes word_div and word_dur, where the pitch and variance encoders take ph_dur.
const DSModelContract& DurLinguisticContract() {
  static const DSModelContract c{
      "dur_ling",
      {{"tokens", I}, {"languages", I}, {"word_div", I}, {"word_dur", I}},
      kLinguisticOutputs};
  return c;
}

// Unlike the pitch and variance predictors, this one is also fed x_masks. A contract lists only
// what its own model must declare, because an input the model lacks is reported as an error.
const DSModelContract& DurationContract() {
  static const DSModelContract c{
      "dur", {{"encoder_out", F}, {"x_masks", B}, {"ph_midi", I}}, {{"ph_dur_pred", F}}};
  return c;
}

const DSModelContract& PitchLinguisticContract() {
  static const DSModelContract c{
      "pitch_ling", {{"tokens", I}, {"languages", I}, {"ph_dur", I}}, kLinguisticOutputs};
  return c;
}

const DSModelContract& PitchContract() {
  static const DSModelContract c{"pitch",
                                 {{"encoder_out", F},
                                  {"ph_dur", I},
                                  {"note_midi", F},
                                  {"note_rest", B},
                                  {"note_dur", I},
                                  {"pitch", F},
                                  {"expr", F},
                                  {"retake", B},
                                  {"steps", I}},
                                 {{"pitch_pred", F}}};
  return c;
}

const DSModelContract& VarianceLinguisticContract() {
  static const DSModelContract c{
      "var_ling", {{"tokens", I}, {"languages", I}, {"ph_dur", I}}, kLinguisticOutputs};
  return c;
}

// With two outputs, a model that lacks one of them gets a finding for that one alone.
const DSModelContract& VarianceContract() {
  static const DSModelContract c{"variance",
                                 {{"encoder_out", F},
                                  {"ph_dur", I},
                                  {"pitch", F},
                                  {"breathiness", F},
                                  {"voicing", F},
                                  {"retake", B},
                                  {"steps", I}},
                                 {{"breathiness_pred", F}, {"voicing_pred", F}}};
  return c;
}

}  // namespace tv
