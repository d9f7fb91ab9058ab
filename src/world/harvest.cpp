/*
 * Estimates a voiced pitch track by proposing many pitches and discarding the unsupported ones.
 * The input is decimated to roughly 8 kHz and sent through narrow band-pass filters; runs of
 * channels that agree give raw candidates per 1 ms frame, which are refined, scored and checked
 * against neighbouring frames. Connecting them leaves one value per frame, with 0 meaning unvoiced
 * at every stage. Runs that fail to repeat after one period go before smoothing, because smoothing
 * holds and filters whatever run ends remain. Filter spectra are cached per thread between calls.
 */
#include "world/harvest.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

#include "world/decimate.h"
#include "world/events.h"
#include "world/fft.h"
#include "world/refine.h"

namespace tv::world {

namespace {

// Harvest works on its own 1 ms grid; the frame counts below are in those frames.
constexpr double kInternalPeriodSec = 0.001;
// Adjacent centres differ by a factor of 2^(1/40), about 1.7 %.
constexpr int kChannelsPerOctave = 40;
// A channel accepts pitches within 10 % of its centre, so one pitch can show in about 40 ×
// log2(1.1 / 0.9) ≈ 11.6 channels; asking for 10 means nearly all of those must agree.
constexpr int kMinChannelRun = 10;
constexpr int kNeighbourReach = 3;
constexpr double kMinScore = 2.5;
// Median normalised autocorrelation at one period below which a run is noise, not voice.
constexpr double kMinPeriodicity = 0.45;
// Relative distance: at 200 Hz, a neighbour's candidate within 10 Hz counts as support.
constexpr double kNeighbourTolerance = 0.05;
constexpr double kStepTolerance = 0.008;
// Compared strictly, so a run needs at least seven frames to survive.
constexpr std::size_t kShortestRun = 6;
constexpr int kExtendFrames = 100;
constexpr double kExtendTolerance = 0.18;
// Consecutive misses; an accepted frame resets the count.
constexpr int kExtendMisses = 4;
// Compared strictly, so gaps of up to eight frames are filled.
constexpr std::size_t kLongestFilledGap = 9;
constexpr double kSmoothingCutoffHz = 30;

struct Candidate {
  double f0_hz;
  double score;
};
using FrameCandidates = std::vector<std::vector<Candidate>>;

// Raw candidates of every channel on the 1 ms grid (0 = none), channel-major.
std::vector<std::vector<double>> ChannelCandidates(std::span<const double> y, double fs,
                                                  std::span<const double> times_sec,
                                                  std::span<const double> centres_hz,
                                                  double floor_hz, double ceil_hz) {
  // The filter length falls as the centre rises, so centres_hz must be non-empty and ascending for
  // the first channel to give the longest. At 8000 Hz and a 100 Hz centre that is 2 × 160 + 1 =
  // 321 taps.
  std::size_t longest = 2 * static_cast<std::size_t>(std::round(2 * fs / centres_hz[0])) + 1;
  // The padding beyond y keeps the circular convolution from folding one end of the signal onto
  // the other within the samples that are read back.
  std::size_t nfft = NextPow2(y.size() + longest + 1);
  const RealFft& fft = FftFor(nfft);
  std::vector<double> buffer(nfft, 0.0);
  std::copy(y.begin(), y.end(), buffer.begin());
  std::vector<Complex> signal(nfft / 2 + 1), filter(nfft / 2 + 1);
  // The signal's spectrum must be taken here, because buffer is reused below for the filter taps
  // and then for each channel's output.
  fft.Forward(buffer.data(), signal.data());

  // The channel filters depend only on the rate, the FFT size and the channels, which repeat
  // from sample to sample: keep the last set of spectra per thread.
  struct FilterBank {
    double fs = 0;
    std::size_t nfft = 0;
    std::vector<double> centres_hz;
    std::vector<std::vector<Complex>> spectra;
  };
  thread_local FilterBank bank;
  // All three keys must match: a spectrum built for another FFT size or rate describes a different
  // filter, even for the same centre.
  if (bank.fs != fs || bank.nfft != nfft ||
      !std::equal(bank.centres_hz.begin(), bank.centres_hz.end(), centres_hz.begin(),
                  centres_hz.end())) {
    bank.fs = fs;
    bank.nfft = nfft;
    bank.centres_hz.assign(centres_hz.begin(), centres_hz.end());
    bank.spectra.assign(centres_hz.size(), std::vector<Complex>(nfft / 2 + 1));
    for (std::size_t ch = 0; ch < centres_hz.size(); ++ch) {
      double centre = centres_hz[ch];
      long half = std::lround(2 * fs / centre);
      auto window = NuttallWindow(static_cast<std::size_t>(2 * half + 1));
      std::fill(buffer.begin(), buffer.end(), 0.0);
      // Centred (zero-phase) band-pass: negative lags wrap to the end of the buffer.
      for (long n = -half; n <= half; ++n) {
        double tap = window[static_cast<std::size_t>(n + half)] *
                     std::cos(2 * std::numbers::pi * centre * static_cast<double>(n) / fs);
        // Lag −1 lands at index nfft − 1, lag 0 at index 0.
        buffer[static_cast<std::size_t>(n >= 0 ? n : static_cast<long>(nfft) + n)] = tap;
      }
      fft.Forward(buffer.data(), bank.spectra[ch].data());
    }
  }

  std::vector<std::vector<double>> out(centres_hz.size());
  EventF0 events;
  for (std::size_t ch = 0; ch < centres_hz.size(); ++ch) {
    double centre = centres_hz[ch];
    const auto& spectrum = bank.spectra[ch];
    for (std::size_t k = 0; k < filter.size(); ++k) filter[k] = spectrum[k] * signal[k];
    // The inverse is unnormalised, so the filtered samples carry a factor of nfft.
    fft.Inverse(filter.data(), buffer.data());
    std::span<const double> filtered(buffer.data(), y.size());
    out[ch].assign(times_sec.size(), 0.0);
    // A channel without usable events stays all zero, which later stages read as no candidate.
    if (!FourEventF0(filtered, fs, times_sec, events)) continue;
    // A 200 Hz channel may only report 180 to 220 Hz, cut further by the search range; anything
    // else belongs to another channel.
    double lo = std::max(0.9 * centre, floor_hz), hi = std::min(1.1 * centre, ceil_hz);
    for (std::size_t i = 0; i < times_sec.size(); ++i) {
      // All four event estimates must exist in a frame before they are averaged.
      if (events[0][i] <= 0 || events[1][i] <= 0 || events[2][i] <= 0 || events[3][i] <= 0) {
        continue;
      }
      double f = (events[0][i] + events[1][i] + events[2][i] + events[3][i]) / 4;
      if (f >= lo && f <= hi) out[ch][i] = f;
    }
  }
  return out;
}

// Each run of at least kMinChannelRun adjacent channels with a candidate yields its mean.
std::vector<std::vector<double>> RunCandidates(const std::vector<std::vector<double>>& channels,
                                               std::size_t frames) {
  std::vector<std::vector<double>> out(frames);
  std::size_t count = channels.size();
  for (std::size_t i = 0; i < frames; ++i) {
    std::size_t run = 0;
    double sum = 0;
    for (std::size_t ch = 0; ch < count; ++ch) {
      // The outermost channels are read as 0. This closes a run that reaches the top of the bank,
      // which would otherwise never be pushed, and it means neither of these channels contributes
      // a value.
      bool edge = ch == 0 || ch + 1 == count;
      double f = edge ? 0 : channels[ch][i];
      if (f > 0) {
        ++run;
        sum += f;
        continue;
      }
      if (run >= kMinChannelRun) out[i].push_back(sum / static_cast<double>(run));
      run = 0;
      sum = 0;
    }
  }
  return out;
}

// Adds the neighbours' candidates, then refines and scores every candidate.
FrameCandidates ScoreCandidates(const std::vector<std::vector<double>>& raw,
                                std::span<const double> y, double fs, double floor_hz,
                                double ceil_hz) {
  std::size_t frames = raw.size();
  FrameCandidates out(frames);
  std::vector<double> pool;
  for (std::size_t i = 0; i < frames; ++i) {
    pool.clear();
    long first = std::max(0L, static_cast<long>(i) - kNeighbourReach);
    long last = std::min(static_cast<long>(frames) - 1, static_cast<long>(i) + kNeighbourReach);
    for (long j = first; j <= last; ++j) {
      for (double f : raw[static_cast<std::size_t>(j)]) pool.push_back(f);
    }
    // Neighbouring frames propose nearly the same values, which refine to the same result:
    // refine one of each cluster (within 0.3 %).
    std::sort(pool.begin(), pool.end());
    double previous = -1;
    long centre = std::lround(static_cast<double>(i) * kInternalPeriodSec * fs);
    for (double f : pool) {
      // The comparison is with the last value kept, not the last one seen, so a chain of close
      // values can't be swallowed whole: of 200, 200.4 and 200.8 Hz, the second is skipped and the
      // third is refined.
      if (previous > 0 && f - previous < 3e-3 * f) continue;
      previous = f;
      // Only harmonics up to half the sample rate are used, at most six: at 8000 Hz, a 200 Hz
      // candidate gets 6 and an 800 Hz one gets 5.
      int harmonics = std::min(static_cast<int>(fs / (2 * f)), 6);
      HarmonicEstimate est = RefineAtHarmonics(y, fs, centre, f, harmonics);
      // Refinement can move a candidate outside the search range, so the limits are tested again
      // on the refined value.
      if (est.f0_hz < floor_hz || est.f0_hz > ceil_hz || est.score < kMinScore) continue;
      out[i].push_back({est.f0_hz, est.score});
    }
  }
  return out;
}

// Relative distance from f to the closest candidate. An empty list gives a huge value, so a frame
// without candidates, or one past either end, supports nothing.
double NearestDistance(const std::vector<Candidate>& list, double f) {
  double best = 1e300;
  for (const auto& c : list) best = std::min(best, std::abs(c.f0_hz - f) / f);
  return best;
}

// Drops candidates that neither neighbouring frame supports.
FrameCandidates DropIsolated(const FrameCandidates& in) {
  // Support is judged on the unfiltered input, so dropping one candidate doesn't take away its
  // neighbours' support. One supporting side is enough.
  FrameCandidates out(in.size());
  static const std::vector<Candidate> none;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const auto& prev = i > 0 ? in[i - 1] : none;
    const auto& next = i + 1 < in.size() ? in[i + 1] : none;
    for (const auto& c : in[i]) {
      if (NearestDistance(prev, c.f0_hz) > kNeighbourTolerance &&
          NearestDistance(next, c.f0_hz) > kNeighbourTolerance) {
        continue;
      }
      out[i].push_back(c);
    }
  }
  return out;
}

// A stretch of frames with its pitch and score. Both vectors hold end − start + 1 entries, and At
// and ScoreAt rely on that without checking; ExtendRun must move the range and the vectors
// together.
struct Run {
  long start = 0, end = 0;     // inclusive frame range
  std::vector<double> f0_hz;   // per frame of the range; 0 where the extension missed
  std::vector<double> score;
  double At(long i) const { return f0_hz[static_cast<std::size_t>(i - start)]; }
  double ScoreAt(long i) const { return score[static_cast<std::size_t>(i - start)]; }
};

// Follows candidates from the run's end (dir = +1) or start (dir = −1).
void ExtendRun(Run& run, const FrameCandidates& cands, int dir) {
  long frames = static_cast<long>(cands.size());
  long edge = dir > 0 ? run.end : run.start;
  // Both ends of a run are voiced, before and after an extension, so this is a real pitch and can
  // be divided by below.
  double last = run.At(edge);
  int misses = 0;
  std::vector<double> f0s, scores;
  long accepted = edge;
  for (int step = 1; step <= kExtendFrames; ++step) {
    long j = edge + dir * step;
    if (j < 0 || j >= frames) break;
    const Candidate* best = nullptr;
    // The candidate nearest in pitch is taken, whatever its score, since continuity matters more
    // here than strength.
    for (const auto& c : cands[static_cast<std::size_t>(j)]) {
      if (!best || std::abs(c.f0_hz - last) < std::abs(best->f0_hz - last)) best = &c;
    }
    if (best && std::abs(best->f0_hz - last) / last < kExtendTolerance) {
      f0s.push_back(best->f0_hz);
      scores.push_back(best->score);
      last = best->f0_hz;
      accepted = j;
      misses = 0;
    } else {
      f0s.push_back(0);
      scores.push_back(0);
      if (++misses >= kExtendMisses) break;
    }
  }
  // Misses after the last accepted frame are cut off, while those between accepted frames stay as
  // zeros. With edge 50, hits at 51 and 53 and then four misses, seven entries were collected and
  // three are kept.
  std::size_t keep = static_cast<std::size_t>(std::abs(accepted - edge));
  f0s.resize(keep);
  scores.resize(keep);
  if (dir > 0) {
    run.f0_hz.insert(run.f0_hz.end(), f0s.begin(), f0s.end());
    run.score.insert(run.score.end(), scores.begin(), scores.end());
    run.end = accepted;
  } else {
    // Values were gathered walking away from the start, so they go in reversed to restore time
    // order.
    run.f0_hz.insert(run.f0_hz.begin(), f0s.rbegin(), f0s.rend());
    run.score.insert(run.score.begin(), scores.rbegin(), scores.rend());
    run.start = accepted;
  }
}

// Turns the candidate lists into one track: takes the best-scored pitch per frame, cuts it where
// it jumps, extends the surviving pieces through weaker candidates, settles overlaps and bridges
// short gaps.
std::vector<double> Connect(const FrameCandidates& cands) {
  const std::size_t frames = cands.size();
  std::vector<double> best(frames, 0.0), best_score(frames, 0.0);
  for (std::size_t i = 0; i < frames; ++i) {
    for (const auto& c : cands[i]) {
      if (c.score > best_score[i]) {
        best[i] = c.f0_hz;
        best_score[i] = c.score;
      }
    }
  }
  // A frame must continue its predecessor (level or linear trend) within 0.8 %.
  std::vector<double> f0(frames, 0.0);
  // The test looks at best rather than f0, so a frame can follow a predecessor that was itself
  // rejected. The first frame of a voiced stretch has no predecessor and is dropped here;
  // extension may win it back.
  for (std::size_t i = 1; i < frames; ++i) {
    double f = best[i];
    if (f <= 0 || best[i - 1] <= 0) continue;
    bool level = std::abs(f - best[i - 1]) / f <= kStepTolerance;
    // A steep glide passes on its trend: for 200, 203, 206 Hz the last step is 1.5 %, but the line
    // through the first two predicts 206 exactly.
    bool trend = i >= 2 && std::abs(f - (2 * best[i - 1] - best[i - 2])) / f <= kStepTolerance;
    if (level || trend) f0[i] = f;
  }
  // Runs that survive the shortest-run cut, each extended along the candidates.
  std::vector<Run> runs;
  for (std::size_t i = 0; i < frames;) {
    if (f0[i] <= 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < frames && f0[j] > 0) ++j;
    if (j - i > kShortestRun) {
      Run run;
      run.start = static_cast<long>(i);
      run.end = static_cast<long>(j) - 1;
      run.f0_hz.assign(f0.begin() + static_cast<long>(i), f0.begin() + static_cast<long>(j));
      run.score.assign(best_score.begin() + static_cast<long>(i),
                       best_score.begin() + static_cast<long>(j));
      runs.push_back(std::move(run));
    }
    i = j;
  }
  for (auto& run : runs) {
    ExtendRun(run, cands, +1);
    ExtendRun(run, cands, -1);
  }
  // Keep runs that hold more than 2.2 periods.
  std::erase_if(runs, [](const Run& run) {
    double sum = 0;
    int voiced = 0;
    for (double f : run.f0_hz) {
      if (f > 0) {
        sum += f;
        ++voiced;
      }
    }
    if (voiced == 0) return true;
    double length = static_cast<double>(run.end - run.start + 1);
    // Frames are 1 ms, so 2200 / F0 is 2.2 periods in frames: a run averaging 100 Hz must be
    // longer than 22. The length counts missed frames, the mean does not.
    return length <= 2200.0 / (sum / voiced);
  });
  // Extension can move starts past each other, so the order is restored before merging. Owners are
  // indices into runs, which must not be reordered after this.
  std::sort(runs.begin(), runs.end(),
            [](const Run& a, const Run& b) { return a.start < b.start; });
  // Merge: over an overlap, the run with more summed score wins.
  std::vector<double> merged(frames, 0.0);
  std::vector<int> owner(frames, -1);
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const Run& run = runs[r];
    int rival = -1;
    double mine = 0, theirs = 0;
    for (long i = run.start; i <= run.end; ++i) {
      int o = owner[static_cast<std::size_t>(i)];
      if (o < 0) continue;
      rival = o;
      mine += run.ScoreAt(i);
      theirs += runs[static_cast<std::size_t>(o)].ScoreAt(i);
    }
    // Scores are summed over the contested frames only, against whichever runs own them. A tie
    // leaves the frames with the earlier owner.
    bool wins = rival < 0 || mine > theirs;
    for (long i = run.start; i <= run.end; ++i) {
      auto k = static_cast<std::size_t>(i);
      // A losing run still claims its frames that nobody owns.
      if (owner[k] >= 0 && !wins) continue;
      // A winner's missed frame must not erase a pitch already found there.
      if (run.At(i) <= 0 && owner[k] >= 0) continue;
      merged[k] = run.At(i);
      owner[k] = static_cast<int>(r);
    }
  }
  // Fill short unvoiced gaps linearly.
  long last_voiced = -1;
  for (long i = 0; i < static_cast<long>(frames); ++i) {
    if (merged[static_cast<std::size_t>(i)] <= 0) continue;
    long gap = i - last_voiced - 1;
    // Needs a voiced frame on both sides, so leading and trailing silence is never filled. Between
    // 200 and 206 Hz, a gap of two frames becomes 202 and 204.
    if (last_voiced >= 0 && gap > 0 && static_cast<std::size_t>(gap) < kLongestFilledGap) {
      double a = merged[static_cast<std::size_t>(last_voiced)];
      double b = merged[static_cast<std::size_t>(i)];
      for (long k = 1; k <= gap; ++k) {
        merged[static_cast<std::size_t>(last_voiced + k)] =
            a + (b - a) * static_cast<double>(k) / static_cast<double>(gap + 1);
      }
    }
    last_voiced = i;
  }
  return merged;
}

// Zero-phase 30 Hz smoothing of each voiced run, padded by holding its end values.
void SmoothRuns(std::vector<double>& f0) {
  // 100 frames, or 100 ms, on each side give the filter room to settle outside the run; only the
  // middle is copied back, so run lengths and unvoiced frames don't change.
  const std::size_t pad = 100;
  const Biquad lowpass = ButterworthLowPass(kSmoothingCutoffHz, 1 / kInternalPeriodSec);
  std::vector<double> buffer;
  for (std::size_t i = 0; i < f0.size();) {
    if (f0[i] <= 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < f0.size() && f0[j] > 0) ++j;
    buffer.assign(pad, f0[i]);
    buffer.insert(buffer.end(), f0.begin() + static_cast<long>(i),
                  f0.begin() + static_cast<long>(j));
    buffer.insert(buffer.end(), pad, f0[j - 1]);
    FilterForwardBackward(std::span<const Biquad>(&lowpass, 1), buffer);
    std::copy(buffer.begin() + pad, buffer.begin() + static_cast<long>(pad + j - i),
              f0.begin() + static_cast<long>(i));
    i = j;
  }
}

// Normalised autocorrelation of y at lag fs / f0 around centre (about three periods); 0 when
// the window is more than 60 dB below the loudest (dither and digital silence).
double Periodicity(std::span<const double> y, double fs, long centre, double f0,
                   double floor_power) {
  const double lag = fs / f0;
  // At 8000 Hz and 350 Hz the lag is 22.86 samples, so half is 35 and the window spans 71 samples.
  const long half = static_cast<long>(1.5 * lag) + 1;
  const long whole = static_cast<long>(lag);
  const double frac = lag - static_cast<double>(whole);
  double cross = 0, e0 = 0, e1 = 0;
  for (long n = centre - half; n <= centre + half; ++n) {
    // The two windows sit about half a lag either side of centre, so the comparison is balanced
    // around the frame being tested.
    double a = ClampedAt(y, n - whole / 2);
    long m = n - whole / 2 + whole;
    // Linear interpolation covers the fractional part of the lag; rounding to whole samples would
    // lower the correlation at high pitches, where a period has few samples.
    double b = ClampedAt(y, m) + (ClampedAt(y, m + 1) - ClampedAt(y, m)) * frac;
    cross += a * b;
    e0 += a * a;
    e1 += b * b;
  }
  if (e0 <= floor_power * static_cast<double>(2 * half + 1) || e1 <= 0) return 0;
  return cross / std::sqrt(e0 * e1);
}

// 1e-6 × the highest mean power of any 10 ms stretch of y.
double PowerFloor(std::span<const double> y, double fs) {
  const std::size_t window = std::max<std::size_t>(1, static_cast<std::size_t>(fs / 100));
  double best = 0, sum = 0;
  // A running sum adds the newest square and removes the one leaving the window, so the cost
  // doesn't depend on the window length.
  for (std::size_t i = 0; i < y.size(); ++i) {
    sum += y[i] * y[i];
    if (i >= window) sum -= y[i - window] * y[i - window];
    best = std::max(best, sum);
  }
  return 1e-6 * best / static_cast<double>(window);
}

// Band-passed noise can look periodic to the event search; a voiced run must also repeat
// itself after one period.
void RemoveAperiodicRuns(std::vector<double>& f0, std::span<const double> y, double fs) {
  const double floor_power = PowerFloor(y, fs);
  std::vector<double> values;
  for (std::size_t i = 0; i < f0.size();) {
    if (f0[i] <= 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < f0.size() && f0[j] > 0) ++j;
    values.clear();
    // Sampling every fifth frame saves work. The first frame of the run is always included, so
    // values is never empty when the median is read.
    for (std::size_t k = i; k < j; k += 5) {
      long centre = std::lround(static_cast<double>(k) * kInternalPeriodSec * fs);
      values.push_back(Periodicity(y, fs, centre, f0[k], floor_power));
    }
    auto mid = values.begin() + static_cast<long>(values.size() / 2);
    std::nth_element(values.begin(), mid, values.end());
    if (*mid < kMinPeriodicity) {
      std::fill(f0.begin() + static_cast<long>(i), f0.begin() + static_cast<long>(j), 0.0);
      i = j;
      continue;
    }
    // Extensions may have followed noise candidates past the voice: trim such edges.
    auto periodic = [&](std::size_t k) {
      long centre = std::lround(static_cast<double>(k) * kInternalPeriodSec * fs);
      return Periodicity(y, fs, centre, f0[k], floor_power) >= kMinPeriodicity;
    };
    for (std::size_t k = i; k < j && !periodic(k); ++k) f0[k] = 0;
    // The f0 test comes before periodic and stops at frames the forward pass has zeroed, since a
    // pitch of 0 would make the lag a division by zero.
    for (std::size_t k = j; k-- > i && f0[k] > 0 && !periodic(k);) f0[k] = 0;
    i = j;
  }
}

}  // namespace

// Runs the stages in order on the decimated signal, then picks every fifth internal frame for the
// 5 ms output. Inputs of fewer than two samples give an all-unvoiced track.
std::vector<double> Harvest(std::span<const double> x, int fs, const HarvestOptions& options) {
  std::size_t out_frames = FrameCount(x.size(), fs);
  std::vector<double> out(out_frames, 0.0);
  if (x.size() < 2 || fs <= 0) return out;
  const double floor_hz = options.f0_floor_hz, ceil_hz = options.f0_ceil_hz;

  // The factor is rounded, so the working rate is only near 8000 Hz: 44100 gives 6 and 7350 Hz,
  // 48000 gives 6 and 8000 Hz. Later stages must be given fsd, not fs.
  int r = std::max(1, static_cast<int>(std::lround(fs / 8000.0)));
  double fsd = static_cast<double>(fs) / r;
  std::vector<double> y = Decimate(x, r);
  double mean = std::accumulate(y.begin(), y.end(), 0.0) / static_cast<double>(y.size());
  for (double& v : y) v -= mean;

  std::size_t frames = static_cast<std::size_t>(static_cast<double>(x.size()) / fs * 1000) + 1;
  std::vector<double> times(frames);
  for (std::size_t i = 0; i < frames; ++i) times[i] = static_cast<double>(i) * kInternalPeriodSec;

  std::vector<double> centres;
  for (int k = 0;; ++k) {
    // The bank reaches about 10 % past both limits, so that a pitch right at the floor or ceiling
    // still has channels on either side to form a long enough run. Limits of 100 and 800 Hz give
    // 131 channels, starting near 91.6 Hz.
    double c = 0.9 * floor_hz * std::pow(2.0, (k + 1.0) / kChannelsPerOctave);
    if (c > 1.1 * ceil_hz) break;
    centres.push_back(c);
  }
  auto channels = ChannelCandidates(y, fsd, times, centres, floor_hz, ceil_hz);
  auto raw = RunCandidates(channels, frames);
  auto scored = ScoreCandidates(raw, y, fsd, floor_hz, ceil_hz);
  auto kept = DropIsolated(scored);
  std::vector<double> f0 = Connect(kept);
  RemoveAperiodicRuns(f0, y, fsd);
  SmoothRuns(f0);

  for (std::size_t i = 0; i < out_frames; ++i) {
    // Output frame 3 reads internal frame 15; the clamp covers a last output frame that falls
    // beyond the internal grid.
    std::size_t k = std::min(frames - 1, static_cast<std::size_t>(std::lround(i * kFramePeriodMs)));
    out[i] = f0[k];
  }
  return out;
}

}  // namespace tv::world
