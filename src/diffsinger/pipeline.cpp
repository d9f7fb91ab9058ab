/*
 * Opens a bank's models and drives one synthesis from notes to samples. Loading stops at the first
 * missing required piece, while a pair of optional models that fails to open is logged and left
 * closed. A synthesis holds the mutex throughout and passes one frame count T to its later steps;
 * the rule-based durations, F0 and zero variance curves are made first, and a switched-on model
 * replaces them only when its run succeeds. Acoustic and vocoder errors go back to the caller.
 */
#include "diffsinger/pipeline.h"

#include <fmt/format.h>

#include <cstdlib>
#include <new>
#include <stdexcept>

#include "core/log.h"
#include "core/pinyin.h"
#include "core/text.h"
#include "diffsinger/ds_contract.h"

namespace tv {

namespace {

// Longest song we synthesise in one go: beyond this the mel and waveform buffers would take
// gigabytes, so such a project is refused instead of exhausting memory.
constexpr double kMaxSeconds = 3600;

// Opens an optional pair (encoder, predictor); on any failure both stay closed.
void loadPair(ONNXModel& ling, ONNXModel& pred, const std::string& lingPath,
              const DSModelContract& lingContract, const std::string& predPath,
              const DSModelContract& predContract, const char* lingFailed, const char* predFailed) {
  auto l =
      LoadONNX(lingContract.label, lingPath, lingContract.inputNames(), lingContract.outputNames());
  if (!l) {
    Log("{} {}", lingFailed, l.error().text());
    return;
  }
  auto p =
      LoadONNX(predContract.label, predPath, predContract.inputNames(), predContract.outputNames());
  if (!p) {
    Log("{} {}", predFailed, p.error().text());
    // The encoder is of no use without its predictor. Nothing has been moved into the members yet,
    // so the pair stays closed as a whole.
    l->Close();
    return;
  }
  ling = std::move(*l);
  pred = std::move(*p);
}

}  // namespace

bool DSSwitchOn(const char* name) {
  const char* v = std::getenv(name);
  // An unset variable gives a null pointer and an empty one a terminator as first character; both
  // count as off.
  return v && *v;
}

std::optional<DSPhonemeDict> LoadBankDictionary(const DSConfig& cfg) {
  if (!cfg.Dur) return std::nullopt;
  for (const char* name : {"dsdict-zh.yaml", "dsdict.yaml"}) {
    // A file that is missing or cannot be parsed just moves the search on to the next name, so a
    // broken dsdict-zh.yaml does not hide a good dsdict.yaml.
    if (auto loaded = LoadDSDict(joinBankPath(cfg.Dur->Dir, name))) return std::move(*loaded);
  }
  return std::nullopt;
}

Result<std::unique_ptr<DSPipeline>> LoadDSPipeline(const std::string& root) {
  auto cfg = LoadDSConfig(root);
  if (!cfg) return cfg.error();
  // These checks need no model, so an incomplete bank is refused before any session is opened.
  if (cfg->Acoustic.empty()) return Error("声库缺少声学模型");
  if (cfg->VocoderPath.empty())
    return Error(fmt::format("找不到声码器 {}", Quote(cfg->VocoderName)));
  if (!cfg->PhonemeID) return Error("声库缺少音素表");

  std::optional<DSPhonemeDict> dict = LoadBankDictionary(*cfg);
  if (!dict) return Error("找不到音素词典");
  PreparePinyin();

  auto pipe = std::make_unique<DSPipeline>();
  // From here on the configuration is read through pipe->cfg, since the local one has been moved
  // from.
  pipe->cfg = std::move(*cfg);
  pipe->dict = std::move(*dict);
  const DSModelContract& ac = AcousticContract();
  auto acoustic = LoadONNX(ac.label, pipe->cfg.Acoustic, ac.inputNames(), ac.outputNames());
  if (!acoustic) return acoustic.error();
  const DSModelContract& vc = VocoderContract();
  auto vocoder = LoadONNX(vc.label, pipe->cfg.VocoderPath, vc.inputNames(), vc.outputNames());
  if (!vocoder) return vocoder.error();  // the acoustic session closes with its value
  pipe->acoustic = std::move(*acoustic);
  pipe->vocoder = std::move(*vocoder);
  // Runs last because it reads the pipeline's own cfg; its failures are only logged and cannot
  // fail the load.
  pipe->loadOptionalModels();
  return pipe;
}

void DSPipeline::loadOptionalModels() {
  if (cfg.HasPitch()) {
    loadPair(pitchLing, pitchMod, cfg.Pitch->Linguistic, PitchLinguisticContract(),
             cfg.Pitch->Pitch, PitchContract(), "音高语言学模型加载失败:", "音高模型加载失败:");
  }
  if (cfg.HasDur()) {
    loadPair(durLing, durMod, cfg.Dur->Linguistic, DurLinguisticContract(), cfg.Dur->Dur,
             DurationContract(), "时长语言学模型加载失败:", "时长模型加载失败:");
  }
  if (cfg.HasVariance()) {
    loadPair(varLing, varMod, cfg.Var->Linguistic, VarianceLinguisticContract(), cfg.Var->Variance,
             VarianceContract(), "方差语言学模型加载失败:", "方差模型加载失败:");
  }
}

void DSPipeline::Close() {
  // Waits for a running synthesis, so no model is closed in the middle of a run. closeAll itself
  // takes no lock.
  std::lock_guard lock(mu);
  closeAll();
}

void DSPipeline::closeAll() {
  for (ONNXModel* m :
       {&acoustic, &vocoder, &pitchLing, &pitchMod, &varLing, &varMod, &durLing, &durMod}) {
    m->Close();
  }
}

std::chrono::nanoseconds DSPipeline::ModelRunTime() const {
  std::chrono::nanoseconds total{0};
  for (const ONNXModel* m :
       {&acoustic, &vocoder, &pitchLing, &pitchMod, &varLing, &varMod, &durLing, &durMod}) {
    total += m->RunTime();
  }
  return total;
}

std::string DSPipeline::Summary() const {
  return cfg.Summary() +
         fmt::format("  词典 {} 词条 ({} 音素)\n", dict.Entries.size(), dict.Symbols.size());
}

DSPlan DSPipeline::planNotes(const Project& proj, double spb) const {
  // The tv:: prefix is needed: the member of the same name hides the free function inside the
  // class.
  return tv::planNotes(cfg, dict, proj, spb);
}

PhonemeDurations DSPipeline::assignDurations(const std::vector<DSNote>& plan) const {
  return tv::assignDurations(dict, plan);
}

Result<std::vector<double>> DSPipeline::Synthesize(const Project& proj, double spb) {
  std::lock_guard lock(mu);
  // Vectors report exhausted memory as bad_alloc and an impossible size as length_error. Both
  // become an ordinary error, and the lock is released on either path.
  try {
    return synthesizeLocked(proj, spb);
  } catch (const std::bad_alloc&) {
    return Error("内存不足");
  } catch (const std::length_error&) {
    return Error("内存不足");
  }
}

Result<std::vector<double>> DSPipeline::synthesizeLocked(const Project& proj, double spb) {
  // Tested before the empty track, so a closed pipeline reports an error even when there is
  // nothing to sing.
  if (!acoustic.loaded() || !vocoder.loaded()) return Error("模型未加载");
  if (proj.Notes.empty()) return std::vector<double>{};

  DSPlan plan = planNotes(proj, spb);
  const int64_t T = plan.totalFrames;
  if (T < 1) return Error("时长太短");
  // Converted to double before multiplying, so a huge frame count cannot overflow. At 44100 Hz and
  // hop 512 the limit is reached after 310078 frames, and it is tested before the curves are
  // allocated.
  const double seconds = static_cast<double>(T) * static_cast<double>(cfg.HopSize) /
                         static_cast<double>(cfg.SampleRate);
  if (seconds > kMaxSeconds) return Error("时长太长（超过一小时）");

  // The rule also supplies the phoneme list, so it runs even when the duration model is on; the
  // model replaces only the durations.
  PhonemeDurations pd = assignDurations(plan.notes);
  if (DurationReady() && DSSwitchOn("TOLVARINE_DSDUR")) {
    auto predicted = runDurationModel(pd.phonemes, plan.notes);
    if (predicted) {
      pd.durations = std::move(*predicted);
    } else {
      Log("时长模型失败，用启发式分配: {}", predicted.error().text());
    }
  }

  std::vector<int64_t> tokens = tokenIDs(cfg.PhonemeID, pd.phonemes);
  std::vector<int64_t> languages(pd.phonemes.size(), 0);
  std::vector<float> f0 = DSSwitchOn("TOLVARINE_FLATF0") ? flatF0(plan.notes, T)
                                                         : buildF0Expressive(plan.notes, proj, T);
  Log("DiffSinger: {} 音符 / {} 音素 / {} 帧 ({:.2f} 秒)", plan.notes.size(), pd.phonemes.size(), T,
      seconds);

  // Runs after the durations are final and takes the curve built above as its base.
  if (PitchReady() && DSSwitchOn("TOLVARINE_DSPITCH")) {
    auto predicted = runPitchModel(pd.phonemes, pd.durations, T, plan.notes, f0);
    if (predicted) {
      f0 = std::move(*predicted);
    } else {
      Log("音高模型失败，用原始音高: {}", predicted.error().text());
    }
  }

  const size_t frames = static_cast<size_t>(T);
  Variance variance{std::vector<float>(frames), std::vector<float>(frames)};
  if (VarianceReady() && DSSwitchOn("TOLVARINE_DSVAR")) {
    // Gets the F0 left by the pitch step, so the order of these two blocks matters.
    auto predicted = runVarianceModel(pd.phonemes, pd.durations, T, f0);
    if (predicted) {
      variance = std::move(*predicted);
    } else {
      Log("方差模型失败，用默认值: {}", predicted.error().text());
    }
  }

  // Frames at or below 1 Hz are left out of the minimum, or silent frames would make it 0. With no
  // frame above 1 Hz, lowest stays at 1e9.
  double lowest = 1e9, highest = 0;
  for (float v : f0) {
    if (v > 1) lowest = std::min<double>(lowest, v);
    highest = std::max<double>(highest, v);
  }
  Log("  [诊断] f0 范围 {:.1f} ~ {:.1f} Hz，音符: ", lowest, highest);
  for (size_t i = 0; i < plan.notes.size() && i < 6; ++i) {
    const DSNote& n = plan.notes[i];
    Log("    #{} {} 帧{} 期望{:.1f}Hz", i + 1, n.Lyric, n.Frames, n.PitchHz);
  }

  // There is no fallback for this step: its error ends the synthesis.
  auto mel =
      runAcoustic(tokens, languages, T, pd.durations, f0, &variance.breathiness, &variance.voicing);
  if (!mel) return mel.error();
  return runVocoder(*mel, f0, T);
}

}  // namespace tv
