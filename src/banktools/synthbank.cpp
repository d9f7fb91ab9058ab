/*
 * Turns each recording of a bank into a mix of itself and a generated voice, and writes the
 * results under the same names in another folder. For every recording the pitch track is computed
 * first, frame by frame and then smoothed; an oscillator follows it, scaled by the recording's
 * loudness envelope. Tracker and oscillator must use the same hop, or sample positions would pick
 * the wrong pitch frame. A recording that fails is noted in the batch and the loop goes on, while
 * problems with the mix or the folders end the run before any recording is processed.
 */
#include "banktools/synthbank.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <system_error>

#include "audio/wav.h"
#include "banktools/same_folder.h"
#include "core/log.h"
#include "core/text.h"
#include "render/synth_layer.h"

namespace tv {

namespace fs = std::filesystem;

namespace {

// 10 ms in samples, 441 at 44100 Hz, but at least 64, which takes effect below 6400 Hz.
int hopOf(int sr) { return std::max(sr / 100, 64); }

// One frame's pitch by normalised autocorrelation, 0 when unvoiced.
double framePitch(std::span<const double> frame, int sr, int minLag, int maxLag,
                  std::vector<double>& corr) {
  const int n = static_cast<int>(frame.size());
  double mean = 0;
  for (double v : frame) mean += v;
  mean /= n;
  double energy = 0;
  for (double v : frame) energy += (v - mean) * (v - mean);
  // The level is measured around the mean, so a constant offset counts as silence. This also
  // returns before the division by best when the frame is flat.
  if (std::sqrt(energy / n) < 0.004) return 0;
  double best = 0;
  bool any = false;
  for (int lag = minLag; lag <= maxLag; ++lag) {
    double sum = 0;
    for (int i = 0; i < n - lag; ++i) sum += (frame[i + lag] - mean) * (frame[i] - mean);
    // Dividing by the number of products keeps long lags comparable with short ones, which sum
    // more terms. corr must hold maxLag + 1 values; the caller reuses one buffer for all frames.
    corr[lag] = sum / (n - lag);
    if (!any || corr[lag] > best) best = corr[lag];
    any = true;
  }
  if (best <= 0) return 0;
  // A periodic frame also peaks at multiples of its period, so the first local peak within 85% of
  // the best is taken, not the best itself. For 200 Hz at 44100 the period is 220.5 samples: lag
  // 220 or 221 wins over 441, which would read as 100 Hz. The end lags are skipped because a peak
  // needs both neighbours.
  for (int j = minLag + 1; j < maxLag; ++j) {
    double c = corr[j] / best;
    if (c >= 0.85 && corr[j] >= corr[j - 1] && corr[j] >= corr[j + 1]) {
      return static_cast<double>(sr) / j;
    }
  }
  return 0;
}

bool isWavName(const fs::path& p) { return ToLowerAscii(p.extension().string()) == ".wav"; }

// Failures are dropped and do not reach the batch. The mode is reset because copy_file carries
// over the source's, and a read-only copy could block overwriting on the next run.
void copyQuietly(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::permissions(to, fs::perms(0644), fs::perm_options::replace, ec);
}

}  // namespace

std::vector<double> trackF0(std::span<const double> x, int sr) {
  std::vector<double> out;
  const int hop = hopOf(sr);
  const int frame = std::max(sr / 25, 512);
  // Without this the unsigned subtraction below would wrap for a short recording.
  if (static_cast<long>(x.size()) < frame) return out;
  const int nFrames = static_cast<int>((x.size() - frame) / hop) + 1;
  const int minLag = sr / 1000;
  // At 44100 Hz the lags run from 44 to 630, about 1000 down to 70 Hz. Staying under half a frame
  // leaves more than half of the samples to compare at every lag.
  const int maxLag = sr / 70 < frame / 2 ? sr / 70 : frame / 2 - 1;
  if (minLag >= maxLag) return out;

  std::vector<double> raw(nFrames, 0.0), corr(maxLag + 1, 0.0);
  double previous = 0;
  for (int f = 0; f < nFrames; ++f) {
    double f0 =
        framePitch(x.subspan(static_cast<size_t>(f) * hop, frame), sr, minLag, maxLag, corr);
    // An octave (or worse) jump from a voiced neighbour is more likely an error than a leap.
    if (f0 > 0 && previous > 0 && std::abs(12 * std::log2(f0 / previous)) > 5) f0 = 0;
    raw[f] = f0;
    // A rejected frame is stored as 0, so the next one is accepted without comparison. In a real
    // leap from 200 to 400 Hz (12 semitones) only the first frame at 400 is dropped, and the pass
    // below can fill it in.
    previous = f0;
  }
  out.assign(nFrames, 0.0);
  std::vector<double> near;
  // Takes the median of the voiced values up to two frames either side, reading raw so that
  // smoothed values do not feed later ones. An isolated voiced frame becomes 0, and a gap with two
  // voiced neighbours is filled. An even count takes the upper middle: 200 and 210 give 210.
  for (int i = 0; i < nFrames; ++i) {
    near.clear();
    for (int k = std::max(0, i - 2); k <= std::min(i + 2, nFrames - 1); ++k) {
      if (raw[k] > 0) near.push_back(raw[k]);
    }
    if (near.size() < 2) continue;
    std::sort(near.begin(), near.end());
    out[i] = near[near.size() / 2];
  }
  return out;
}

std::vector<double> synthizeOne(std::span<const double> x, int sr, double mix) {
  std::vector<double> out(x.begin(), x.end());
  if (x.empty() || mix <= 0) return out;
  mix = std::min(mix, 1.0);
  const std::vector<double> f0s = trackF0(x, sr);
  const int hop = hopOf(sr);
  const std::vector<double> env = rmsEnvelope(x, sr);
  // Also catches an empty track, for which f0s.size() - 1 below would wrap.
  if (std::count_if(f0s.begin(), f0s.end(), [](double f) { return f > 0; }) < 2) return out;
  double phase = 0, lastF0 = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    // The last frame starts before the recording ends, so the remaining samples reuse its pitch:
    // one second at 44100 Hz has 97 frames, yet its last sample would ask for index 99.
    const size_t k = std::min(i / hop, f0s.size() - 1);
    double f = f0s[k];
    if (f > 0) {
      lastF0 = f;
    } else {
      f = lastF0;
    }
    // Samples before the first voiced frame keep their full original level, without the 1 - mix
    // factor.
    if (f <= 0) continue;  // nothing voiced yet
    // Phase is accumulated in cycles rather than computed from i, so the waveform stays continuous
    // when the pitch changes between frames. Wrapping it keeps its precision over long recordings.
    phase += f / sr;
    phase -= std::floor(phase);
    const double w = 2 * std::numbers::pi * phase;
    // Through unvoiced frames the last pitch is held, quieter.
    const double voicedWeight = f0s[k] > 0 ? 1 : 0.3;
    out[i] = voicedWeight * 3 * mix * env[i] *
                 (std::sin(w) + 0.2 * std::sin(2 * w) + 0.08 * std::sin(3 * w)) +
             (1 - mix) * x[i];
  }
  return out;
}

Result<FileBatch> SynthizeBank(const std::string& srcDir, const std::string& dstDirArg, double mix,
                               bool verbose, WorkProgress* progress) {
  // NaN fails both comparisons, so test for the valid range rather than the invalid one.
  if (!(mix > 0 && mix <= 1)) return Error("mix 要在 (0, 1] 之间");
  const std::string dstDir = dstDirArg.empty() ? srcDir + "-synth" : dstDirArg;
  if (samePath(srcDir, dstDir)) {
    return Error("输出目录不能和源目录相同（会覆盖原始采样）");
  }
  std::error_code ec;
  fs::create_directories(dstDir, ec);
  if (ec) return Error(fmt::format("创建目录 {} 失败: {}", dstDir, ec.message()));

  std::vector<fs::path> wavs, pictures;
  fs::directory_iterator it(srcDir, ec);
  if (ec) return Error(fmt::format("读取目录 {} 失败: {}", srcDir, ec.message()));
  for (const fs::directory_entry& entry : it) {
    std::error_code typeErr;
    if (entry.is_directory(typeErr)) continue;
    const fs::path& p = entry.path();
    if (isWavName(p)) wavs.push_back(p);
    const std::string ext = p.extension().string();
    if (ext == ".png" || ext == ".bmp") pictures.push_back(p);
  }
  if (wavs.empty()) return Error(fmt::format("源目录没有 wav: {}", srcDir));
  // Directory order is unspecified; sorting makes the processing order, and so the order of
  // failures, repeatable.
  std::sort(wavs.begin(), wavs.end());

  FileBatch batch;
  batch.files = static_cast<int>(wavs.size());
  auto fail = [&](const fs::path& file, const Error& why) {
    batch.Fail(file.filename().string(), why);
    if (verbose) Log("  跳过 {}: {}", file.filename().string(), why.text());
  };
  startProgress(progress, wavs.size());
  for (const fs::path& src : wavs) {
    const ProgressStep step(progress);
    auto wav = ReadWAV(src);
    if (!wav) {
      fail(src, wav.error());
      continue;
    }
    std::vector<double> y = synthizeOne(wav->Mono, static_cast<int>(wav->SampleRate), mix);
    double peak = 0;
    for (double v : y) peak = std::max(peak, std::abs(v));
    // The blend can exceed full scale, so a loud result is scaled down as a whole: a peak of 1.96
    // halves every sample. Quieter results are left alone, which preserves level differences
    // between recordings.
    if (peak > 0.98) {
      for (double& v : y) v *= 0.98 / peak;
    }
    // Keeping the file name and sample rate lets the copied oto.ini still match the recordings.
    if (Status st = WriteWAVFloat(fs::path(dstDir) / src.filename(), y, wav->SampleRate); !st) {
      fail(src, st.error());
      continue;
    }
    ++batch.written;
    if (verbose && batch.written % 40 == 0) Log("  {}/{}", batch.written, batch.files);
  }
  for (const char* name : {"oto.ini", "character.txt", "icon.bmp"}) {
    const fs::path from = fs::path(srcDir) / name;
    if (fs::is_regular_file(from, ec)) copyQuietly(from, fs::path(dstDir) / name);
  }
  for (const fs::path& pic : pictures) {
    if (fs::is_regular_file(pic, ec)) copyQuietly(pic, fs::path(dstDir) / pic.filename());
  }
  if (verbose) Log("完成：{} 个（失败 {}）→ {}", batch.written, batch.failed, dstDir);
  return batch;
}

}  // namespace tv
