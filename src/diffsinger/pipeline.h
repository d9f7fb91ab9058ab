// A loaded DiffSinger bank: configuration, dictionary and up to eight opened models.
// Synthesize sings one track (the project's working notes) into mono samples at the bank's
// rate: plan → durations → F0 → optional pitch/variance → acoustic model → vocoder → peak 0.9.
// Threads: one mutex serialises syntheses and Close; a pipeline may be shared by the
// editor's jobs and the mixer. Loading happens before the pipeline is shared.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/model.h"
#include "diffsinger/ds_config.h"
#include "diffsinger/ds_dict.h"
#include "diffsinger/ds_f0.h"
#include "diffsinger/ds_plan.h"
#include "neural/onnx_model.h"

namespace tv {

class DSPipeline {
 public:
  // Mono samples at cfg.SampleRate, peak 0.9; empty for a track without notes.
  // Errors: "模型未加载", "时长太短", "声学模型失败: %w", "声码器失败: %w".
  Result<std::vector<double>> Synthesize(const Project& proj, double spb);
  // Closes every model, after any running synthesis.
  void Close();
  // The configuration summary plus the dictionary line.
  std::string Summary() const;
  const DSConfig& config() const { return cfg; }
  const DSPhonemeDict& dictionary() const { return dict; }

  // Total time spent inside model runs so far.
  std::chrono::nanoseconds ModelRunTime() const;

  bool DurationReady() const { return durLing.loaded() && durMod.loaded(); }
  bool PitchReady() const { return pitchLing.loaded() && pitchMod.loaded(); }
  bool VarianceReady() const { return varLing.loaded() && varMod.loaded(); }

  // The steps of a synthesis, callable on their own (the pipeline mutex is not taken).
  DSPlan planNotes(const Project& proj, double spb) const;
  PhonemeDurations assignDurations(const std::vector<DSNote>& plan) const;
  Result<std::vector<int64_t>> runDurationModel(const std::vector<std::string>& phonemes,
                                                const std::vector<DSNote>& plan);
  std::vector<float> buildF0Expressive(const std::vector<DSNote>& plan, const Project& proj,
                                       int64_t totalFrames) const;
  Result<std::vector<float>> runPitchModel(const std::vector<std::string>& phonemes,
                                           const std::vector<int64_t>& durs, int64_t totalFrames,
                                           const std::vector<DSNote>& plan,
                                           const std::vector<float>& baseF0);
  struct Variance {
    std::vector<float> breathiness, voicing;
  };
  // Breathiness and voicing curves; zeros of totalFrames when the models are absent.
  Result<Variance> runVarianceModel(const std::vector<std::string>& phonemes,
                                    const std::vector<int64_t>& durs, int64_t totalFrames,
                                    const std::vector<float>& f0);
  Result<std::vector<float>> runAcoustic(const std::vector<int64_t>& tokens,
                                         const std::vector<int64_t>& languages, int64_t totalFrames,
                                         const std::vector<int64_t>& durations,
                                         const std::vector<float>& f0,
                                         const std::vector<float>* breathiness,
                                         const std::vector<float>* voicing);
  Result<std::vector<double>> runVocoder(std::vector<float>& mel, const std::vector<float>& f0,
                                         int64_t totalFrames);

 private:
  friend Result<std::unique_ptr<DSPipeline>> LoadDSPipeline(const std::string& root);
  void loadOptionalModels();
  void closeAll();
  Result<std::vector<double>> synthesizeLocked(const Project& proj, double spb);

  DSConfig cfg;
  DSPhonemeDict dict;
  std::mutex mu;
  ONNXModel acoustic;
  ONNXModel vocoder;
  ONNXModel pitchLing, pitchMod;
  ONNXModel varLing, varMod;
  ONNXModel durLing, durMod;
};

// Errors: those of LoadDSConfig; "声库缺少声学模型", "找不到声码器 %q", "声库缺少音素表",
// "找不到音素词典"; the acoustic or vocoder load error. Optional models that fail to open
// are logged and left out.
Result<std::unique_ptr<DSPipeline>> LoadDSPipeline(const std::string& root);

// The bank's lyric dictionary: dsdict-zh.yaml, else dsdict.yaml, in its dsdur folder.
std::optional<DSPhonemeDict> LoadBankDictionary(const DSConfig& cfg);

// Environment switches read at every synthesis: set to anything non-empty means on.
bool DSSwitchOn(const char* name);

}  // namespace tv
