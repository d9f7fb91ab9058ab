// The built-in formant voice: a low-passed sawtooth following the note's pitch curve, shaped
// by three resonators tuned to the lyric's vowel, with breath and consonant noise, an
// attack/release envelope and a slow tremolo. It sings when no bank exists and it records the
// test bank's syllables. Mono, 44 100 Hz.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/model.h"
#include "core/work_progress.h"

namespace tv {

struct Formants {
  double F1 = 0, F2 = 0, F3 = 0;  // Hz
};

// Vowel key (a i u e o n) → formants; built once at start-up.
const std::map<std::string, Formants>& vowelFormants();

// One two-pole resonator with unity gain at its centre frequency.
struct resonator {
  double a1 = 0, a2 = 0, g = 0;
  double y1 = 0, y2 = 0;
  double process(double x) {
    double y = g * x + a1 * y1 + a2 * y2;
    y2 = y1;
    y1 = y;
    return y;
  }
};
resonator newResonator(double freq, double bw, double sr);

struct onePole {
  double y = 0;
  double a = 0;
  double process(double x) {
    y += (x - y) * a;
    return y;
  }
};
onePole newOnePole(double cutoff, double sr);

// The next noise value in [-1, 1). The generator's state is shared by every render thread
// and advanced atomically; it is never reset.
double randFloat();

// The vowel key of a lyric is vowelOf (bank/romaji.h), shared with lyric resolution.
// 'p' plosive, 's' fricative, 'm' nasal/liquid/glide, 0 none.
char consonantOf(std::string_view lyric);

// The formant scale of a voice name: 1.14 for "female", else 0.9.
double formantScale(std::string_view voice);

// Synthesizes one note and adds it into buf from sample int(startSec × 44100) on.
void renderNote(std::vector<double>& buf, double startSec, double durSec, const Note& note,
                const Note* prev, double fmtScale, double phase);

// One isolated syllable of int(44100 × durSec) samples at MIDI int(midi).
std::vector<double> SynthSyllable(std::string_view lyric, double midi, double durSec,
                                  std::string_view voice);

// The working notes of p sung by the formant voice, as rendered audio; each note is counted
// on *progress when given.
std::vector<uint8_t> synthesizeFormant(const Project& p, std::string_view voice,
                                       WorkProgress* progress = nullptr);

}  // namespace tv
