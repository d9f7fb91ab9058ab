/*
 * Turns notes into samples one at a time, by pushing an oscillator through filters and an
 * envelope. A whole-song render gives each note a zeroed scratch piece, has renderNote add its
 * sound there, then mixes the piece at the note's start; SynthSyllable makes the same call on a
 * buffer of its own. Filter and oscillator state is local to a renderNote call, so nothing rings
 * over from one note to the next. The noise generator is the one mutable state that calls share,
 * so repeated renders differ slightly.
 */
#include "render/formant.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>

#include "audio/mix_buffer.h"
#include "audio/wav.h"
#include "bank/romaji.h"
#include "core/text.h"
#include "render/params.h"
#include "render/render_span.h"

namespace tv {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kFormantAmp[3] = {1.0, 0.62, 0.34};
constexpr double kFormantBw_hz[3] = {85, 105, 155};

// Must start non-zero: the shift-and-xor steps in randFloat map zero to itself, which would freeze
// the noise, while a non-zero state never reaches zero.
std::atomic<uint32_t> randState{2463534242u};

}  // namespace

const std::map<std::string, Formants>& vowelFormants() {
  static const std::map<std::string, Formants> table = {
      {"a", {800, 1200, 2500}}, {"i", {300, 2300, 3000}}, {"u", {350, 800, 2400}},
      {"e", {500, 1800, 2500}}, {"o", {500, 900, 2400}},  {"n", {280, 1600, 2600}},
  };
  return table;
}

// The pole radius follows from the bandwidth and stays below 1 while bw is positive, which keeps
// the filter stable: 85 Hz at 44 100 Hz gives about 0.994. Scaling the input by g cancels the
// poles' gain at the centre.
resonator newResonator(double freq, double bw, double sr) {
  double fc = std::max(std::min(freq, sr / 2 - 100), 60.0);
  double r = std::exp(-std::numbers::pi * bw / sr);
  double theta = kTwoPi * fc / sr;
  resonator res;
  res.a1 = 2 * r * std::cos(theta);
  res.a2 = -r * r;
  res.g = (1 - r) * std::sqrt(1 - 2 * r * std::cos(2 * theta) + r * r);
  return res;
}

onePole newOnePole(double cutoff, double sr) {
  onePole lp;
  lp.a = 1 - std::exp(-kTwoPi * cutoff / sr);
  return lp;
}

double randFloat() {
  uint32_t x = randState.load(std::memory_order_relaxed);
  uint32_t next;
  do {
    next = x;
    next ^= next << 13;
    next ^= next >> 17;
    next ^= next << 5;
  } while (!randState.compare_exchange_weak(x, next, std::memory_order_relaxed));
  return 2.0 * static_cast<double>(next % 100000) / 100000.0 - 1;
}

char consonantOf(std::string_view lyric) {
  std::string s = ToLowerAscii(TrimSpace(lyric));
  if (s.empty()) return 0;
  // Only the first byte decides, so "shi" counts as 's' but "tsu" as 'p'; kana and vowels fall
  // through to 0.
  switch (s[0]) {
    case 'b':
    case 'd':
    case 'g':
    case 'k':
    case 'p':
    case 't':
      return 'p';
    case 'c':
    case 'f':
    case 'h':
    case 'j':
    case 'q':
    case 's':
    case 'x':
    case 'z':
      return 's';
    case 'l':
    case 'm':
    case 'n':
    case 'r':
    case 'w':
    case 'y':
      return 'm';
    default:
      return 0;
  }
}

double formantScale(std::string_view voice) { return voice == "female" ? 1.14 : 0.9; }

void renderNote(std::vector<double>& buf, double startSec, double durSec, const Note& note,
                const Note* prev, double fmtScale, double phase) {
  const long n = samplesAt(durSec);
  if (n < 1) return;
  const long begin = samplesAt(startSec);
  const long size = static_cast<long>(buf.size());
  if (begin >= size) return;

  const auto& table = vowelFormants();
  auto it = table.find(vowelOf(note.Lyric));
  const Formants& fm = it != table.end() ? it->second : table.at("a");
  resonator res[3] = {newResonator(fm.F1 * fmtScale, kFormantBw_hz[0], kRenderRate),
                      newResonator(fm.F2 * fmtScale, kFormantBw_hz[1], kRenderRate),
                      newResonator(fm.F3 * fmtScale, kFormantBw_hz[2], kRenderRate)};
  onePole lowpass = newOnePole(2600, kRenderRate);

  double attack_samples, release_samples;
  // From 155 ms up, the fixed 25 ms attack and 130 ms release just fit. Below that they would
  // overlap, so they shrink to 55% of the note: 1000 samples get 200 of attack and 350 of release.
  if (n < 6835.5) {  // shorter than 155 ms: envelope scales with the note
    attack_samples = 0.2 * n;
    release_samples = 0.35 * n;
  } else {
    attack_samples = 1102.5;
    release_samples = 5733;
  }
  const char cons = consonantOf(note.Lyric);
  constexpr double kConsLen_samples = 1984.5;  // 45 ms
  const double pitch = static_cast<double>(note.Pitch);
  double osc = 0;

  for (long i = 0; i < n && begin + i < size; ++i) {
    const double t = i / kRenderRate;
    const double d = pitchOffset(note, prev, t, durSec, phase);
    // Above the Nyquist frequency a pitch only aliases; capping it keeps absurd notes finite.
    const double f = std::min(midiToHz(pitch + d + 0.018 * randFloat()), kRenderRate / 2);
    osc += f / kRenderRate;
    if (osc >= 1) osc -= std::floor(osc);
    const double x = 4 * lowpass.process(2 * osc - 1);
    double s = 0;
    for (int k = 0; k < 3; ++k) s += kFormantAmp[k] * res[k].process(x);
    s += clamp01(t / 0.2) * 0.02 * randFloat();  // breath fades in over 200 ms
    // Added after the resonators, so the noise keeps its flat spectrum instead of taking the
    // vowel's colour.
    if (cons != 0 && i < kConsLen_samples) {
      const double f45 = i / kConsLen_samples;
      const double noise = randFloat();
      if (cons == 'm') {
        s *= 0.35 + 0.65 * f45;
      } else if (cons == 'p') {
        // The burst fades to nothing at 22.5 ms, then returns faintly with its sign flipped,
        // peaking at an eighth of its initial level.
        s += (1 - 2 * f45) * (1 - f45) * 0.55 * noise * 0.9;
      } else if (cons == 's') {
        s += (1 - f45) * 0.55 * noise * 0.7;
      }
    }
    double env = i < attack_samples ? i / attack_samples : 1;
    if (release_samples > n - i) env *= (n - i) / release_samples;
    const double tremolo = 0.92 + 0.08 * std::sin(kTwoPi * 1.1 * t + phase);
    // Samples before the buffer are computed but not stored, so oscillator and filters arrive at
    // index 0 in their running state.
    if (begin + i >= 0) buf[begin + i] += s * env * tremolo * 0.5;
  }
}

std::vector<double> SynthSyllable(std::string_view lyric, double midi, double durSec,
                                  std::string_view voice) {
  std::vector<double> buf(std::max(0L, samplesAt(durSec)));
  Note note;
  note.Pitch = static_cast<int64_t>(midi);
  note.Beat = 0;
  note.Length = durSec;
  note.Lyric = std::string(lyric);
  renderNote(buf, 0, durSec, note, nullptr, formantScale(voice), 0);
  return buf;
}

std::vector<uint8_t> synthesizeFormant(const Project& p, std::string_view voice,
                                       WorkProgress* progress) {
  const double spb = p.SecondsPerBeat();
  const double scale = formantScale(voice);
  // Each note is sung into a piece of its own and added to a float mix: an hour of song holds
  // 4 bytes per sample, not a mix of doubles and then its packed copy.
  MixBuffer mix(renderBufferSamples(p.Duration()));
  const long end = static_cast<long>(mix.size());
  std::vector<double> piece;
  for (size_t i = 0; i < p.Notes.size(); ++i) {
    const Note& note = p.Notes[i];
    const Note* prev = i > 0 ? &p.Notes[i - 1] : nullptr;
    const long begin = samplesAt(note.Beat * spb);
    const long length = samplesAt(note.Length * spb);
    // Counted before the skip below, so progress still reaches the number of notes.
    advance(progress);
    if (begin >= end || length < 1) continue;  // nothing of it would be heard
    // Clearing is required because renderNote adds to what is there. The piece may be cut at the
    // song's end, but the envelope still follows the full duration passed below.
    piece.assign(static_cast<size_t>(std::min(length, end - begin)), 0.0);
    renderNote(piece, 0, note.Length * spb, note, prev, scale, 1.7 * i);
    // A note starting before the song is heard from time 0 on.
    const size_t skip = static_cast<size_t>(std::max(0L, -begin));
    // With begin at -4410 and 22 050 samples, the first 4410 are dropped and the other 17 640 are
    // mixed from index 0.
    if (skip < piece.size()) {
      mix.add(static_cast<size_t>(std::max(0L, begin)), std::span(piece).subspan(skip));
    }
  }
  return std::move(mix).pack();
}

}  // namespace tv
