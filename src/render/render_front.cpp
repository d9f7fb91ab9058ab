#include "render/render_front.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>

#include "audio/mix_buffer.h"
#include "audio/wav.h"
#include "bank/active_bank.h"
#include "bank/library.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/shell.h"
#include "core/text.h"
#include "render/bank_render.h"
#include "render/formant.h"
#include "render/params.h"
#include "render/render_span.h"
#include "render/world_bridge.h"

namespace tv {

namespace {

std::mutex mixCacheMu;
std::map<std::string, RenderedAudio> mixCache;
uint64_t mixCacheHits = 0;
uint64_t mixCacheMiss = 0;
// Raised whenever the DiffSinger slot changes: a render that began under an older value
// may have sung with the old pipeline, so it is not stored.
uint64_t mixCacheEpoch = 0;

std::mutex dsPipeMu;
std::shared_ptr<const DiffSingerTrackRenderer> globalDSPipe;

std::shared_ptr<const DiffSingerTrackRenderer> dsPipe() {
  std::lock_guard lock(dsPipeMu);
  return globalDSPipe;
}

bool fastRenderOn() { return AppSettings().FastRender; }

uint64_t currentMixEpoch() {
  std::lock_guard lock(mixCacheMu);
  return mixCacheEpoch;
}

// The most rendered audio the cache holds besides the newest render: an hour of song is
// 635 MB, so songs that long are kept one at a time.
constexpr size_t kMixCacheBytes = size_t{1} << 30;

// Stores a render begun in epoch, emptying the whole cache first when it is full: by count,
// or by the bytes it would hold with this render.
void storeMix(const std::string& key, const RenderedAudio& audio, uint64_t epoch) {
  std::lock_guard lock(mixCacheMu);
  if (epoch != mixCacheEpoch) return;
  size_t bytes = audio->size();
  for (const auto& [kept, pcm] : mixCache) bytes += kept == key ? 0 : pcm->size();
  if (mixCache.size() >= mixCacheLimit() || bytes > kMixCacheBytes) mixCache.clear();
  mixCache[key] = audio;
}

// The cached bytes under key, counting a hit; countMiss decides whether a miss is counted.
RenderedAudio lookupMix(const std::string& key, bool countMiss) {
  std::lock_guard lock(mixCacheMu);
  auto it = mixCache.find(key);
  if (it != mixCache.end()) {
    ++mixCacheHits;
    return it->second;
  }
  if (countMiss) ++mixCacheMiss;
  return nullptr;
}

// The bank that sings tracks without a singer of their own: the active bank, else the first
// UTAU bank of the bank folder (loaded afresh), else none.
std::shared_ptr<Voicebank> defaultBank() {
  if (auto active = ActiveBank()) return active;
  for (const BankInfo& info : ScanVoicebanksIn(BankRoot())) {
    if (info.Kind != "UTAU") continue;
    auto vb = LoadVoicebank(info.Dir);
    if (!vb) return nullptr;  // later UTAU banks are not tried
    return *vb;
  }
  return nullptr;
}

// One track's samples: a DiffSinger singer through the published pipeline when there is one,
// otherwise a UTAU bank (its own, or the default when its own does not load). Returns none
// when the track is to be left out of the mix. Its failed notes are added to failures, its
// notes counted on progress.
std::optional<MixBuffer> renderTrack(const Project& track, const std::string& singer,
                                     Voicebank& defVB, size_t trackNo, NoteFailures& failures,
                                     WorkProgress* progress) {
  Voicebank* bank = &defVB;
  std::shared_ptr<Voicebank> own;
  if (!singer.empty()) {
    const std::string folder = ResolveBankPath(singer);
    if (fileExists((std::filesystem::path(folder) / "dsconfig.yaml").string())) {
      if (auto pipe = dsPipe()) {
        auto samples = (*pipe)(track, track.SecondsPerBeat());
        advance(progress, track.Notes.size());
        if (!samples) {
          const std::string why =
              fmt::format("音轨 {} DiffSinger 失败: {}", trackNo, samples.error().text());
          Log("{}", why);
          failures.add(track.Notes.size(), track.Notes.size(), why);
          return std::nullopt;
        }
        failures.add(track.Notes.size(), 0, "");
        MixBuffer sung(samples->size());
        sung.add(0, *samples);
        return sung;
      }
    } else if (auto loaded = LoadVoicebank(folder)) {
      own = *loaded;
      bank = own.get();
    }
  }
  return MixBuffer::FromRendered(SynthesizeWithBank(track, *bank, &failures, progress));
}

}  // namespace

void SetGlobalDSPipe(DiffSingerTrackRenderer render) {
  auto next = render ? std::make_shared<const DiffSingerTrackRenderer>(std::move(render)) : nullptr;
  {
    std::lock_guard lock(dsPipeMu);
    globalDSPipe = std::move(next);
  }
  // The cache key does not name the pipeline, so mixes sung before the change would be
  // replayed with the old voice.
  std::lock_guard lock(mixCacheMu);
  mixCache.clear();
  ++mixCacheEpoch;
}

size_t mixCacheLimit() { return fastRenderOn() ? 8 : 1; }

std::string mixCacheKey(const Project& p, std::string_view voice) {
  auto active = ActiveBank();
  // The other tracks' notes follow the fields: a track edited and left again must not
  // replay the mix sung before the edit.
  return fmt::format("{}|{}|{}|{}|q={}|t={}", p.Fingerprint(), voice, active ? active->Dir : "",
                     ParamsHash(), qualityForced().load() ? "true" : "false",
                     p.OtherTracksFingerprint());
}

MixCacheCounts MixCacheStats() {
  std::lock_guard lock(mixCacheMu);
  return {mixCacheHits, mixCacheMiss, mixCache.size()};
}

void ClearMixCache() {
  std::lock_guard lock(mixCacheMu);
  mixCache.clear();
  mixCacheHits = 0;
  mixCacheMiss = 0;
}

namespace {

// Frames of `total` samples packed over own when it is that long and may be given up, else
// into a new buffer.
template <typename Frame>
std::vector<uint8_t> packOver(MixBuffer& own, bool mayReuse, size_t total, Frame frame) {
  if (mayReuse && own.size() == total) return std::move(own).packFrames(frame);
  return MixBuffer(total).packFrames(frame);
}

// Mixes every audible track; with keepStems also each track alone, through the same gains.
// Each track is kept as it was rendered (4 bytes per sample) and the mix is summed from them
// sample by sample, once for its peaks and once more to pack it, so an hour of one track
// holds one buffer of the song's length, or two with stems.
MixedSong mixProject(const Project& source, Voicebank& defVB, bool keepStems,
                     NoteFailures* failures, WorkProgress* progress) {
  Project p = source;
  if (!p.Tracks.empty()) p.syncActive();
  const size_t total = renderBufferSamples(p.Duration());
  size_t notesToSing = 0;
  for (size_t k = 0; k < p.Tracks.size(); ++k) {
    if (TrackAudible(p.Tracks, k)) notesToSing += p.Tracks[k].Notes.size();
  }
  startProgress(progress, notesToSing);
  struct Sung {
    size_t track;
    MixBuffer samples;
    double gainL, gainR;
  };
  std::vector<Sung> sung;
  NoteFailures seen;
  for (size_t k = 0; k < p.Tracks.size(); ++k) {
    const Track& tr = p.Tracks[k];
    if (!TrackAudible(p.Tracks, k)) continue;
    std::optional<Project> one = p.TrackProject(static_cast<int64_t>(k));
    if (!one || one->Notes.empty()) continue;
    std::optional<MixBuffer> samples = renderTrack(*one, tr.Singer, defVB, k + 1, seen, progress);
    if (!samples) continue;
    auto [gainL, gainR] = TrackGains(tr);
    Log("  音轨 {}「{}」混入 {} 采样", k + 1, tr.Name, samples->size());
    sung.push_back({k, std::move(*samples), gainL, gainR});
  }
  if (failures) failures->add(seen.sent, seen.failed, seen.first);
  MixedSong out;
  if (sung.empty()) {
    out.mix = std::vector<uint8_t>(88200, 0);
    return out;
  }
  // Sample i of the mix as if every track were at 0 dB and centred (its peak sets the
  // normalising gain, so untouched faders sound as they always did and a fader then moves
  // its track from there), and its left and right sides through the faders.
  auto sumAt = [&](size_t i) {
    double unity = 0, left = 0, right = 0;
    for (const Sung& s : sung) {
      if (i >= s.samples.size()) continue;
      const double x = s.samples.at(i);
      unity += x;
      left += x * s.gainL;
      right += x * s.gainR;
    }
    return std::array{unity, left, right};
  };
  double unityPeak = 0, peak = 0;
  for (size_t i = 0; i < total; ++i) {
    const auto [unity, left, right] = sumAt(i);
    unityPeak = std::max(unityPeak, std::abs(unity));
    peak = std::max({peak, std::abs(left), std::abs(right)});
  }
  double gain = unityPeak > 1e-6 ? kRenderedPeak / unityPeak : 1;
  // Faders raised above 0 dB must not clip: the whole mix comes down to the usual peak.
  if (peak * gain > kRenderedPeak) gain = kRenderedPeak / peak;
  // Without stems the first track is needed for nothing else and may take the mix.
  out.mix = packOver(sung[0].samples, !keepStems, total, [&](size_t i) {
    const auto [unity, left, right] = sumAt(i);
    return std::pair{left * gain, right * gain};
  });
  if (!keepStems) sung.clear();
  // Every stem as long as the mix, so they line up when laid side by side.
  for (Sung& s : sung) {
    const MixBuffer& own = s.samples;
    out.stems.push_back(
        {s.track, p.Tracks[s.track].Name, packOver(s.samples, true, total, [&](size_t i) {
           const double x = i < own.size() ? own.at(i) : 0;
           return std::pair{x * s.gainL * gain, x * s.gainR * gain};
         })});
  }
  Log("混音完成: {} 个音轨，{:.2f} 秒", p.Tracks.size(), static_cast<double>(total) / kRenderRate);
  return out;
}

}  // namespace

std::vector<uint8_t> SynthesizeProject(const Project& source, Voicebank& defVB,
                                       NoteFailures* failures, WorkProgress* progress) {
  return mixProject(source, defVB, false, failures, progress).mix;
}

namespace {

// A project that needs the mixer: several tracks, a singer of its own, or mixer settings.
bool needsMixer(const Project& p) {
  if (p.Tracks.size() > 1) return true;
  if (p.Tracks.size() != 1) return false;
  const Track& t = p.Tracks[0];
  return !t.Singer.empty() || t.Muted || t.Solo || t.VolumeDb != 0 || t.Pan != 0;
}

}  // namespace

Status CheckNoteFailures(const NoteFailures& failures) {
  if (failures.failed == 0) return {};
  // A tool's message ends with its newline, which would break the line it lands in.
  const std::string_view first = TrimSpace(failures.first);
  if (failures.failed >= failures.sent) {
    return Error(fmt::format("{} 个音符全部合成失败: {}", failures.failed, first));
  }
  Log("警告: {}/{} 个音符合成失败: {}", failures.failed, failures.sent, first);
  return {};
}

std::vector<uint8_t> synthesizeRaw(const Project& p, std::string_view voice,
                                   NoteFailures* failures, WorkProgress* progress) {
  if (needsMixer(p)) {
    if (auto def = defaultBank()) return SynthesizeProject(p, *def, failures, progress);
  }
  startProgress(progress, p.Notes.size());
  if (auto active = ActiveBank()) return SynthesizeWithBank(p, *active, failures, progress);
  return synthesizeFormant(p, voice, progress);
}

namespace {

// A fresh render, stored under key (begun in epoch) when store is set and no note failed.
Result<RenderedAudio> renderAndStore(const Project& p, std::string_view voice,
                                     const std::string& key, uint64_t epoch, bool store,
                                     WorkProgress* progress) {
  NoteFailures failures;
  auto audio =
      std::make_shared<const std::vector<uint8_t>>(synthesizeRaw(p, voice, &failures, progress));
  if (Status st = CheckNoteFailures(failures); !st) return st.error();
  if (store && failures.failed == 0) storeMix(key, audio, epoch);
  return audio;
}

// Full quality for as long as it lives; cleared on every way out, including an exception.
struct QualityScope {
  QualityScope() { qualityForced().store(true); }
  ~QualityScope() { qualityForced().store(false); }
};

}  // namespace

Result<RenderedAudio> Synthesize(const Project& p, std::string_view voice,
                                 WorkProgress* progress) {
  if (!fastRenderOn()) return renderAndStore(p, voice, "", 0, false, progress);
  const std::string key = mixCacheKey(p, voice);
  const uint64_t epoch = currentMixEpoch();
  if (RenderedAudio hit = lookupMix(key, true)) return hit;
  return renderAndStore(p, voice, key, epoch, true, progress);
}

Result<MixedSong> SynthesizeFullWithStems(const Project& p, std::string_view voice,
                                          WorkProgress* progress) {
  QualityScope quality;
  NoteFailures failures;
  MixedSong out;
  std::shared_ptr<Voicebank> def;
  if (needsMixer(p) || p.Tracks.size() == 1) def = defaultBank();
  if (def) {
    out = mixProject(p, *def, true, &failures, progress);
  } else {
    out.mix = synthesizeRaw(p, voice, &failures, progress);
  }
  if (Status st = CheckNoteFailures(failures); !st) return st.error();
  return out;
}

Result<RenderedAudio> SynthesizeFull(const Project& p, std::string_view voice,
                                     WorkProgress* progress) {
  QualityScope quality;
  const std::string key = mixCacheKey(p, voice);
  const uint64_t epoch = currentMixEpoch();
  const bool fast = fastRenderOn();
  if (fast) {
    if (RenderedAudio hit = lookupMix(key, false)) return hit;
  }
  return renderAndStore(p, voice, key, epoch, fast, progress);
}

}  // namespace tv
