// Synthesis from F0, envelope and aperiodicity: one excitation per pitch pulse (every 500 Hz
// while unvoiced), a periodic part and a noise part, each shaped by a minimum-phase filter
// of the envelope, overlap-added. The filters depend only on the envelope and aperiodicity,
// so they are made once per analysis frame and any number of notes (new pitch, new length)
// can be synthesized from them; between frames the filters are crossfaded.
#pragma once

#include <complex>
#include <span>
#include <vector>

namespace tv::world {

struct SynthesisFilters {
  int fs = 0;
  std::size_t fft_size = 0;
  // Minimum-phase spectra (fft_size / 2 + 1 bins) per analysis frame: of S·(1 − ap²) (empty
  // for frames away from any voiced frame) and of S·ap².
  std::vector<std::vector<std::complex<float>>> periodic, aperiodic;
  std::vector<double> dc_aperiodicity;  // ap² at 0 Hz per frame
  std::size_t Frames() const { return aperiodic.size(); }
  std::size_t Bytes() const;
};

// f0_hz, sp (power) and ap (amplitude ratio) per 5 ms frame, all with fft_size / 2 + 1 bins.
SynthesisFilters MakeSynthesisFilters(std::span<const double> f0_hz,
                                      const std::vector<std::vector<double>>& sp,
                                      const std::vector<std::vector<double>>& ap, int fs);

// f0_hz per output frame; source_frame: the (fractional) filter frame each output frame uses.
// Output: (frames − 1) · 5 ms · fs + 1 samples.
std::vector<double> SynthesizeFromFilters(std::span<const double> f0_hz,
                                          std::span<const double> source_frame,
                                          const SynthesisFilters& filters);

// Both steps, frame for frame.
std::vector<double> Synthesize(std::span<const double> f0_hz,
                               const std::vector<std::vector<double>>& sp,
                               const std::vector<std::vector<double>>& ap, int fs);

}  // namespace tv::world
