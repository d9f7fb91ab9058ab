// The model runs of a synthesis: duration, pitch and variance predictors (each behind its
// linguistic encoder), the acoustic model and the vocoder. Tensors live only for the run.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>

#include "core/log.h"
#include "diffsinger/ds_wave.h"
#include "diffsinger/pipeline.h"

namespace tv {

namespace {

// Shared by the pitch, variance and acoustic runs, each of which passes it as its last input.
constexpr int64_t kSteps = 10;

// Signed, because tensor shapes are int64_t.
int64_t count(const auto& v) { return static_cast<int64_t>(v.size()); }

Tensor zerosInt64(int64_t n) { return Tensor::Int64s({1, n}, std::vector<int64_t>(n, 0)); }

// Runs a linguistic encoder: tokens, languages (all 0) and a third input; returns its
// encoder_out and x_masks, pre-shaped [1, n, hidden] and [1, n].
Result<std::pair<Tensor, Tensor>> runLinguistic(ONNXModel& model, std::vector<int64_t> tokens,
                                                int64_t n, int64_t hidden,
                                                std::vector<Tensor> extraInputs) {
  // The tensors carry no names here, so position ties each one to its input: tokens, languages,
  // then the extras in the order the caller pushed them. Reordering them would feed the wrong
  // data.
  std::vector<Tensor> in;
  in.push_back(Tensor::Int64s({1, n}, std::move(tokens)));
  in.push_back(zerosInt64(n));
  for (Tensor& t : extraInputs) in.push_back(std::move(t));
  std::vector<Tensor> out;
  // The outputs are allocated before the run, so hidden has to be the encoder's real output width;
  // callers take it from the configuration of the model concerned.
  out.push_back(Tensor::Zeros(TensorType::Float, {1, n, hidden}));
  out.push_back(Tensor::Zeros(TensorType::Bool, {1, n}));
  if (Status s = model.Run(in, out); !s) return s.error();
  return std::pair{std::move(out[0]), std::move(out[1])};
}

}  // namespace

// Predicts how many frames each phoneme lasts. The phonemes must be those of the plan's notes
// joined in order, because the per-phoneme pitches are built from the plan but shaped by the
// phoneme count.
Result<std::vector<int64_t>> DSPipeline::runDurationModel(const std::vector<std::string>& phonemes,
                                                          const std::vector<DSNote>& plan) {
  if (!DurationReady()) return Error("时长模型未加载");
  const int64_t n = count(phonemes), words = count(plan);
  std::vector<int64_t> wordDiv, wordDur;
  for (const DSNote& note : plan) {
    // Each plan entry, rests included, counts as one word. Two notes "n i" and "h ao" of 40 and 60
    // frames give divisions 2, 2 and durations 40, 60.
    wordDiv.push_back(count(note.Phonemes));
    wordDur.push_back(note.Frames);
  }
  std::vector<Tensor> wordInputs;
  wordInputs.push_back(Tensor::Int64s({1, words}, std::move(wordDiv)));
  wordInputs.push_back(Tensor::Int64s({1, words}, std::move(wordDur)));
  // Each predictor has its own phoneme table, so the ids are looked up afresh here and cannot be
  // shared between models.
  auto encoded = runLinguistic(durLing, tokenIDs(cfg.Dur->PhonemeID, phonemes), n,
                               cfg.Dur->HiddenSize, std::move(wordInputs));
  if (!encoded) return Error::Wrap("时长语言学模型失败: ", encoded.error());

  std::vector<int64_t> phMidi;
  phMidi.reserve(phonemes.size());
  for (const DSNote& note : plan) {
    // This model takes whole MIDI numbers, one per phoneme, so a note's rounded pitch is repeated
    // for all of its phonemes.
    phMidi.insert(phMidi.end(), note.Phonemes.size(),
                  static_cast<int64_t>(std::round(hzToMidi(note.PitchHz))));
  }
  std::vector<Tensor> in;
  in.push_back(std::move(encoded->first));
  in.push_back(std::move(encoded->second));
  in.push_back(Tensor::Int64s({1, n}, std::move(phMidi)));
  std::vector<float> predictions(static_cast<size_t>(n));
  // The tensor is a view, so the model writes straight into predictions, which must keep its size
  // and stay alive until the run ends.
  Tensor out[] = {Tensor::ViewFloats({1, n}, predictions)};
  if (Status s = durMod.Run(in, out); !s) return Error::Wrap("时长模型失败: ", s.error());

  // The raw predictions matter only as proportions within a note; the split scales them to the
  // note's planned frames.
  std::vector<int64_t> durations = splitPredictedDurations(predictions, plan);
  Log("  时长模型分配 {} 个音素", durations.size());
  return durations;
}

Result<std::vector<float>> DSPipeline::runPitchModel(const std::vector<std::string>& phonemes,
                                                     const std::vector<int64_t>& durs,
                                                     int64_t totalFrames,
                                                     const std::vector<DSNote>& plan,
                                                     const std::vector<float>& baseF0) {
  // The pitch model is optional: without it the base curve passes through unchanged.
  if (!PitchReady()) return baseF0;
  const int64_t n = count(phonemes), T = totalFrames;
  std::vector<Tensor> durInput;
  durInput.push_back(Tensor::Int64s({1, count(durs)}, durs));
  auto encoded = runLinguistic(pitchLing, tokenIDs(cfg.Pitch->PhonemeID, phonemes), n,
                               cfg.Pitch->HiddenSize, std::move(durInput));
  if (!encoded) return Error::Wrap("音高语言学模型失败: ", encoded.error());

  // The arrays are moved into the tensors below, so notes must not be read after that.
  NoteInfos notes = noteInfos(plan);
  const int64_t words = count(plan);
  std::vector<Tensor> in;
  in.push_back(std::move(encoded->first));
  in.push_back(Tensor::Int64s({1, count(durs)}, durs));
  in.push_back(Tensor::Floats({1, words}, std::move(notes.note_midi)));
  in.push_back(Tensor::Bools({1, words}, std::move(notes.note_rest)));
  in.push_back(Tensor::Int64s({1, words}, std::move(notes.note_dur)));
  // The base curve goes in as MIDI numbers, padded with zeros or cut to T frames to match the
  // tensor's shape.
  in.push_back(Tensor::Floats({1, T}, f0ToMidiFrames(baseF0, T)));
  in.push_back(Tensor::Zeros(TensorType::Float, {1, T}));
  in.push_back(Tensor::Zeros(TensorType::Bool, {1, T}));
  in.push_back(Tensor::Int64s({1}, {kSteps}));
  Tensor out[] = {Tensor::Zeros(TensorType::Float, {1, T})};
  if (Status s = pitchMod.Run(in, out); !s) return Error::Wrap("音高模型失败: ", s.error());

  // Copies into a new vector, so the result outlives the output tensor. Outputs of MIDI 1 or less
  // come back as 0 Hz.
  std::vector<float> hz = midiFramesToF0(out[0].floats());
  // The ranges serve only the log line. Zero frames are left out of the minimum, which would
  // otherwise read 0 whenever the curve holds an unsung frame.
  double outMin = 1e9, outMax = -1e9, baseMin = 1e9, baseMax = -1e9;
  for (float v : hz) {
    if (v > 0) outMin = std::min<double>(outMin, v);
    outMax = std::max<double>(outMax, v);
  }
  for (float v : baseF0) {
    if (v > 0) baseMin = std::min<double>(baseMin, v);
    baseMax = std::max<double>(baseMax, v);
  }
  Log("  音高模型: {} 帧  MIDI {:.1f}~{:.1f} → {:.0f}~{:.0f} Hz (原 {:.0f}~{:.0f} Hz)", hz.size(),
      hzToMidi(outMin), hzToMidi(outMax), outMin, outMax, baseMin, baseMax);
  return hz;
}

Result<DSPipeline::Variance> DSPipeline::runVarianceModel(const std::vector<std::string>& phonemes,
                                                          const std::vector<int64_t>& durs,
                                                          int64_t totalFrames,
                                                          const std::vector<float>& f0) {
  const int64_t T = totalFrames;
  // Clamped before the cast, because a negative count would wrap to an enormous size.
  const size_t frames = static_cast<size_t>(std::max<int64_t>(T, 0));
  // Without the model both curves are zeros of the full length, so the caller gets usable curves
  // either way.
  if (!VarianceReady()) return Variance{std::vector<float>(frames), std::vector<float>(frames)};
  const int64_t n = count(phonemes);
  std::vector<Tensor> durInput;
  durInput.push_back(Tensor::Int64s({1, count(durs)}, durs));
  auto encoded = runLinguistic(varLing, tokenIDs(cfg.Var->PhonemeID, phonemes), n,
                               cfg.Var->HiddenSize, std::move(durInput));
  if (!encoded) return Error::Wrap("方差语言学模型失败: ", encoded.error());

  std::vector<Tensor> in;
  in.push_back(std::move(encoded->first));
  in.push_back(Tensor::Int64s({1, count(durs)}, durs));
  in.push_back(Tensor::Floats({1, T}, f0));  // Hz, unlike the pitch model's MIDI input
  in.push_back(Tensor::Zeros(TensorType::Float, {1, T}));
  in.push_back(Tensor::Zeros(TensorType::Float, {1, T}));
  in.push_back(Tensor::Zeros(TensorType::Bool, {1, T, 2}));
  in.push_back(Tensor::Int64s({1}, {kSteps}));
  // Both curves are sized before the views are taken; resizing them later would leave the views
  // pointing at freed memory. The views below follow the model's output order, breathiness first.
  Variance v{std::vector<float>(frames), std::vector<float>(frames)};
  Tensor out[] = {Tensor::ViewFloats({1, T}, v.breathiness), Tensor::ViewFloats({1, T}, v.voicing)};
  if (Status s = varMod.Run(in, out); !s) return Error::Wrap("方差模型失败: ", s.error());
  Log("  方差模型输出 {} 帧", v.breathiness.size());
  return v;
}

Result<std::vector<float>> DSPipeline::runAcoustic(
    const std::vector<int64_t>& tokens, const std::vector<int64_t>& languages, int64_t totalFrames,
    const std::vector<int64_t>& durations, const std::vector<float>& f0,
    const std::vector<float>* breathiness, const std::vector<float>* voicing) {
  const int64_t T = totalFrames, M = cfg.NumMelBins;
  const size_t frames = static_cast<size_t>(std::max<int64_t>(T, 0));
  // A null curve stands for silence in that input: the model still gets a tensor of T values, all
  // 0.
  auto curveOrZeros = [&](const std::vector<float>* curve) {
    return Tensor::Floats({1, T}, curve ? *curve : std::vector<float>(frames));
  };
  std::vector<Tensor> in;
  in.push_back(Tensor::Int64s({1, count(tokens)}, tokens));
  in.push_back(Tensor::Int64s({1, count(languages)}, languages));
  in.push_back(Tensor::Int64s({1, count(durations)}, durations));
  in.push_back(Tensor::Floats({1, T}, f0));
  in.push_back(curveOrZeros(breathiness));
  in.push_back(curveOrZeros(voicing));
  in.push_back(Tensor::Zeros(TensorType::Float, {1, T}));
  in.push_back(Tensor::Floats({1, T}, std::vector<float>(frames, 1.0f)));
  in.push_back(Tensor::Floats({1}, {0.0f}));
  in.push_back(Tensor::Int64s({1}, {kSteps}));
  // Holds the frames one after another, so bin m of frame t is at t * M + m; 100 frames of 128
  // bins take 12800 values. A bin count of 0 or less gives an empty buffer instead of a wrapped
  // size.
  std::vector<float> mel(M > 0 ? frames * static_cast<size_t>(M) : 0);
  Tensor out[] = {Tensor::ViewFloats({1, T, M}, mel)};
  if (Status s = acoustic.Run(in, out); !s) return Error::Wrap("声学模型失败: ", s.error());
  Log("  声学模型输出 {} 个值", mel.size());
  return mel;
}

Result<std::vector<double>> DSPipeline::runVocoder(std::vector<float>& mel,
                                                   const std::vector<float>& f0,
                                                   int64_t totalFrames) {
  const int64_t T = totalFrames;
  // Shifts the caller's mel in place, which spares a second buffer of that size. Running the
  // vocoder twice on the same mel would shift it twice, taking 0 to -2.5 and then to -5.
  for (float& v : mel) v -= 2.5f;
  std::vector<Tensor> in;
  // Also a view: mel must stay alive and unchanged until the run has finished.
  in.push_back(Tensor::ViewFloats({1, T, cfg.NumMelBins}, mel));
  in.push_back(Tensor::Floats({1, T}, f0));
  // Each frame yields one hop of audio: 100 frames at a hop of 512 give 51200 samples.
  const int64_t samples = T * cfg.HopSize;
  // The run overwrites every sample, so the buffer is left uninitialised.
  const size_t count = static_cast<size_t>(std::max<int64_t>(samples, 0));
  auto buffer = std::make_unique_for_overwrite<float[]>(count);
  std::span<float> wave(buffer.get(), count);
  Tensor out[] = {Tensor::ViewFloats({1, samples}, wave)};
  if (Status s = vocoder.Run(in, out); !s) return Error::Wrap("声码器失败: ", s.error());

  // The result is a separate vector of doubles, so the float buffer can be freed on return.
  std::vector<double> result = normalisedSamples(wave);
  Log("  声码器输出 {} 采样 ({:.2f} 秒)", result.size(),
      static_cast<double>(result.size()) / static_cast<double>(cfg.SampleRate));
  return result;
}

}  // namespace tv
