// Spectral building blocks for the analysis code: an in-place radix-2 FFT, the periodic Hann
// window, HTK and Slaney mel scales, a triangular mel filterbank and a log-mel spectrogram.
// All functions are pure: they allocate their results and keep no state.
#pragma once

#include <span>
#include <vector>

namespace tv {

// In-place unscaled forward DFT of re + i*im. Both spans must have the same power-of-two
// length; anything else is left untouched. Twiddles come from repeated multiplication, so
// results match bit for bit across our analysis code. For an inverse, conjugate around it.
void FFT(std::span<double> re, std::span<double> im);

// Periodic Hann window: w[i] = 0.5 - 0.5 cos(2 pi i / n), so w[0] = 0.
std::vector<double> HannWindow(int n);

double HzToMelHTK(double f);
double MelToHzHTK(double m);
double HzToSlaney(double f);
double SlaneyToHz(double m);

// nMel rows of nFFT / 2 + 1 bin weights, each triangle area-normalised by 2 / (hi - lo).
std::vector<std::vector<double>> MelFilterbank(int sr, int nFFT, int nMel, double fmin, double fmax,
                                               bool htk);

// Natural-log mel magnitudes, one row of nMel values per frame. Frames are centred on every
// hop-th sample of y, which is extended by nFFT / 2 mirrored samples at each end. An empty
// signal, or sizes that are not positive (nFFT must be a power of two), give no rows.
std::vector<std::vector<double>> LogMelSpec(std::span<const double> y, int sr, int nFFT, int hop,
                                            int nMel, double fmin, double fmax, bool htk);

}  // namespace tv
