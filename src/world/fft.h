// Real FFTs of even length over kissfft, with one plan per size and thread, so the analysis
// and synthesis loops never rebuild twiddles or allocate per frame.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

#include <kissfft/kissfft.hh>

namespace tv::world {

using Complex = std::complex<double>;

class RealFft {
 public:
  explicit RealFft(std::size_t n);  // n even
  std::size_t size() const { return n_; }
  // x: n samples → spectrum: n/2 + 1 bins.
  void Forward(const double* x, Complex* spectrum) const;
  // spectrum: n/2 + 1 bins of a real signal → x: n samples, unnormalised (n × the signal).
  void Inverse(const Complex* spectrum, double* x) const;

 private:
  std::size_t n_;
  kissfft<double> forward_;
  kissfft<double> inverse_;
  std::vector<Complex> rotation_;  // e^{+j2πk/n}, k < n/2
  mutable std::vector<Complex> scratch_;
};

// The calling thread's plan for size n (created on first use).
const RealFft& FftFor(std::size_t n);

// Smallest power of two ≥ n.
std::size_t NextPow2(std::size_t n);

}  // namespace tv::world
