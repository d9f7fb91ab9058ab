// The SenseVoice front end, computed here rather than by the network: Kaldi-style 80-band
// log-mel frames (Povey window, pre-emphasis), low-frame-rate stacking, CMVN vectors parsed
// from the model's metadata, the tokens.txt vocabulary and greedy CTC decoding.
#pragma once

#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tv {

// Front-end constants (16 kHz input).
inline constexpr int kSTTSampleRate = 16000;
inline constexpr int kFbankFrameSamples = 400;  // 25 ms
inline constexpr int kFbankShiftSamples = 160;  // 10 ms
inline constexpr int kFbankFFTSize = 512;
inline constexpr int kFbankBands = 80;
inline constexpr int kLFRWindow = 7;
inline constexpr int kLFRShift = 6;
inline constexpr int kLFRWidth = kLFRWindow * kFbankBands;  // 560

// w[i] = (0.5 − 0.5 cos(2πi/(n−1)))^0.85.
std::vector<double> poveyWindow(int n);

// nMel triangular bands on the 1127·ln(1 + f/700) scale, each a row of nFFT/2 + 1 weights.
std::vector<std::vector<double>> kaldiFilterbank(int sr, int nFFT, int nMel, double lowFreq,
                                                 double highFreq);

// One frame to nMel log energies: mean removed, scaled to 16-bit range, pre-emphasis 0.97,
// Povey window, zero-padded power spectrum, ln(max(energy, 1e-10)) per band.
std::vector<float> kaldiFbankFrame(std::span<const double> frame,
                                   const std::vector<std::vector<double>>& filters, int nFFT);

// Every whole 400-sample frame of 16 kHz audio, 160 apart, as 80 log energies.
std::vector<std::vector<float>> kaldiFbank(std::span<const double> y16);

// Stacks m frames every n frames, padding (m−1)/2 copies of the first and last frame.
std::vector<std::vector<float>> applyLFR(const std::vector<std::vector<float>>& x, int m, int n);

// Comma-separated floats; stops at the first piece that does not parse.
std::vector<float> parseCMVN(std::string_view text);

// The vocabulary: token text by id and the set of special tokens ("<|…|>").
struct Vocabulary {
  std::vector<std::string> tokens;
  std::set<std::string> specials;
};

// Ids above this are treated as malformed: a vocabulary line must not be able to make the
// program allocate gigabytes.
inline constexpr long long kMaxTokenId = 1 << 20;

// "text id" per line, the id after the last space; malformed lines are skipped.
Vocabulary parseTokens(std::string_view text);

// Greedy CTC over [T, V] scores: best id per step (first on ties), emitted when it differs from
// the previous step, is not the blank 0, and names a printable non-special token. "▁" becomes a
// space and the result is trimmed.
std::string ctcGreedyDecode(std::span<const float> logits, size_t steps, size_t vocab,
                            const std::vector<std::string>& tokens,
                            const std::set<std::string>& specials);

}  // namespace tv
