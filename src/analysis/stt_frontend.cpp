/*
 * Computes the numeric input of the speech network and decodes its output. Audio goes through
 * kaldiFbank, which cuts overlapping frames and runs each through one FbankComputer, and applyLFR
 * then stacks those frames into wider, sparser ones. parseCMVN and parseTokens read the model's
 * text data and skip or stop at malformed pieces without reporting an error, so callers have to
 * check the sizes they get. ctcGreedyDecode uses the parsed vocabulary to turn scores into text.
 */
#include "analysis/stt_frontend.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <complex>
#include <kissfft/kissfft.hh>
#include <numbers>

#include "core/text.h"

namespace tv {

std::vector<double> poveyWindow(int n) {
  if (n <= 0) return {};
  // The formula divides by n - 1, so a single point needs its own answer.
  if (n == 1) return {1.0};
  std::vector<double> w(n);
  for (int i = 0; i < n; ++i) {
    w[i] = std::pow(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (n - 1)), 0.85);
  }
  return w;
}

namespace {

double kaldiMel(double f) { return 1127.0 * std::log(1.0 + f / 700.0); }

}  // namespace

std::vector<std::vector<double>> kaldiFilterbank(int sr, int nFFT, int nMel, double lowFreq,
                                                 double highFreq) {
  if (nMel <= 0 || nFFT <= 0) return {};
  const int bins = nFFT / 2 + 1;
  const double melLow = kaldiMel(lowFreq);
  // nMel overlapping triangles need nMel + 2 edge points and so nMel + 1 steps. For 80 bands from
  // 20 to 8000 Hz a step is about 34.67 mel, and each band starts at the centre of a neighbour.
  const double delta = (kaldiMel(highFreq) - melLow) / (nMel + 1);
  std::vector<std::vector<double>> filters(nMel, std::vector<double>(bins, 0.0));
  for (int b = 0; b < nMel; ++b) {
    const double left = melLow + b * delta;
    const double centre = left + delta;
    const double right = left + 2 * delta;
    for (int i = 0; i < bins; ++i) {
      const double m = kaldiMel(static_cast<double>(i) * sr / nFFT);
      // Bins on an edge keep weight 0. If both frequencies are equal, left and right coincide and
      // every bin is skipped here, before the divisions by zero width.
      if (m <= left || m >= right) continue;
      filters[b][i] = m <= centre ? (m - left) / (centre - left) : (right - m) / (right - centre);
    }
  }
  return filters;
}

namespace {

// The per-frame work of the filterbank with its window and FFT plan made once.
class FbankComputer {
 public:
  // filters is kept by reference and must outlive this object. The buffers are reused by each call
  // to frame, so one instance must not serve two threads at once.
  FbankComputer(const std::vector<std::vector<double>>& filters, int frameSamples, int nFFT)
      : filters_(filters),
        window_(poveyWindow(frameSamples)),
        nFFT_(nFFT),
        fft_(nFFT, false),
        in_(nFFT),
        out_(nFFT),
        x_(frameSamples) {}

  std::vector<float> frame(std::span<const double> frame) {
    const size_t n = std::min(frame.size(), window_.size());
    double mean = 0;
    for (size_t i = 0; i < n; ++i) mean += frame[i];
    if (n > 0) mean /= static_cast<double>(n);
    for (size_t i = 0; i < n; ++i) x_[i] = (frame[i] - mean) * 32768.0;
    // Runs from the end so that x_[i - 1] still holds its unfiltered value when it is subtracted.
    for (size_t i = n; i-- > 1;) x_[i] -= 0.97 * x_[i - 1];
    // The first sample has no predecessor and stands in for its own: 1 - 0.97 = 0.03.
    if (n > 0) x_[0] *= 0.03;
    // Clearing first gives the zero padding: with 400 samples and a 512-point FFT the last 112
    // inputs stay 0.
    std::fill(in_.begin(), in_.end(), std::complex<double>());
    for (size_t i = 0; i < n && i < static_cast<size_t>(nFFT_); ++i) in_[i] = x_[i] * window_[i];
    fft_.transform(in_.data(), out_.data());
    std::vector<float> bands(filters_.size());
    for (size_t b = 0; b < filters_.size(); ++b) {
      const std::vector<double>& weights = filters_[b];
      double energy = 0;
      for (size_t k = 0; k < weights.size() && k < out_.size(); ++k) {
        if (weights[k] != 0) energy += weights[k] * std::norm(out_[k]);
      }
      // The floor keeps a silent band at about -23.03 where the logarithm of 0 would be minus
      // infinity.
      bands[b] = static_cast<float>(std::log(std::max(energy, 1e-10)));
    }
    return bands;
  }

 private:
  const std::vector<std::vector<double>>& filters_;
  std::vector<double> window_;
  int nFFT_;
  kissfft<double> fft_;
  std::vector<std::complex<double>> in_, out_;
  std::vector<double> x_;
};

}  // namespace

// Builds a window and an FFT plan for each call, which kaldiFbank avoids by sharing one computer.
// A frame longer than nFFT is cut to nFFT samples before its mean is taken.
std::vector<float> kaldiFbankFrame(std::span<const double> frame,
                                   const std::vector<std::vector<double>>& filters, int nFFT) {
  if (nFFT <= 0) return std::vector<float>(filters.size(), std::log(1e-10f));
  FbankComputer computer(filters, static_cast<int>(std::min<size_t>(frame.size(), nFFT)), nFFT);
  return computer.frame(frame);
}

std::vector<std::vector<float>> kaldiFbank(std::span<const double> y16) {
  // Must come before the frame count below, whose unsigned subtraction would wrap for shorter
  // input.
  if (y16.size() < static_cast<size_t>(kFbankFrameSamples)) return {};
  // Built on the first call and then shared, which works because the filters are read but never
  // changed; the computer with its scratch buffers stays local to the call.
  static const std::vector<std::vector<double>> filters =
      kaldiFilterbank(kSTTSampleRate, kFbankFFTSize, kFbankBands, 20, kSTTSampleRate / 2.0);
  FbankComputer computer(filters, kFbankFrameSamples, kFbankFFTSize);
  // 1600 samples give 1200 / 160 + 1 = 8 frames. The last one ends at sample 1520, and the
  // remaining 80 are not used.
  const size_t frames = (y16.size() - kFbankFrameSamples) / kFbankShiftSamples + 1;
  std::vector<std::vector<float>> out;
  out.reserve(frames);
  for (size_t i = 0; i < frames; ++i) {
    out.push_back(computer.frame(y16.subspan(i * kFbankShiftSamples, kFbankFrameSamples)));
  }
  return out;
}

std::vector<std::vector<float>> applyLFR(const std::vector<std::vector<float>>& x, int m, int n) {
  // With m below 2 the frames come back as they are, and n is not applied.
  if (x.empty() || m < 2) return x;
  if (n < 1) return {};
  const size_t pad = static_cast<size_t>((m - 1) / 2);
  const size_t padded = x.size() + 2 * pad;
  // An even m pads one frame less than it needs: m = 8 with a single frame gives 1 + 2 × 3 = 7,
  // too few for one stack. The check also keeps the subtraction below from wrapping.
  if (padded < static_cast<size_t>(m)) return {};
  // Padding is done by index, without copying frames. For m = 7, position 2 maps to the first
  // frame and position 3 is x[0].
  auto frameAt = [&](size_t p) -> const std::vector<float>& {
    if (p < pad) return x.front();
    if (p - pad >= x.size()) return x.back();
    return x[p - pad];
  };
  const size_t count = (padded - m) / n + 1;
  std::vector<std::vector<float>> out(count);
  for (size_t j = 0; j < count; ++j) {
    for (int k = 0; k < m; ++k) {
      const std::vector<float>& f = frameAt(j * n + k);
      out[j].insert(out[j].end(), f.begin(), f.end());
    }
  }
  return out;
}

namespace {

// A float the way Go's ParseFloat(s, 32) takes it: an optional '+', the whole piece consumed,
// finite range.
bool parseFloat32(std::string_view s, float& v) {
  // std::from_chars does not accept a leading plus sign, so it is removed first.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

std::vector<float> parseCMVN(std::string_view text) {
  std::vector<float> values;
  size_t pos = 0;
  while (true) {
    const size_t comma = text.find(',', pos);
    std::string_view piece =
        TrimSpace(text.substr(pos, comma == std::string_view::npos ? text.npos : comma - pos));
    float v = 0;
    // An empty piece fails as well, so "1,,2" yields just the 1. The values read so far are
    // returned.
    if (!parseFloat32(piece, v)) break;
    values.push_back(v);
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  return values;
}

namespace {

// Go's Atoi: optional sign, decimal digits, 64-bit range.
bool parseId(std::string_view s, long long& id) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), id);
  return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

Vocabulary parseTokens(std::string_view text) {
  struct kv {
    long long id;
    std::string s;
  };
  std::vector<kv> lines;
  long long largest = -1;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    std::string_view line = text.substr(pos, eol == text.npos ? text.npos : eol - pos);
    pos = eol == text.npos ? text.size() : eol + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Splitting at the last space lets the token text contain spaces: "a b 7" is the text "a b"
    // with id 7.
    const size_t space = line.rfind(' ');
    if (space == line.npos) continue;
    long long id = 0;
    if (!parseId(line.substr(space + 1), id) || id > kMaxTokenId) continue;
    largest = std::max(largest, id);
    lines.push_back({id, std::string(line.substr(0, space))});
  }
  Vocabulary vocab;
  // The table is sized once from the largest id; with no usable line, largest is -1 and the size
  // 0. Ids that no line names stay empty strings, which the decoder skips.
  vocab.tokens.resize(static_cast<size_t>(largest + 1));
  for (kv& line : lines) {
    // Negative ids pass the parser and the upper limit, so they must be dropped before indexing. A
    // repeated id keeps the text of its last line.
    if (line.id < 0) continue;
    vocab.tokens[line.id] = std::move(line.s);
  }
  // Collected from the finished table, so a text that a later line replaced doesn't count as
  // special.
  for (const std::string& t : vocab.tokens) {
    if (HasPrefix(t, "<|") && HasSuffix(t, "|>")) vocab.specials.insert(t);
  }
  return vocab;
}

std::string ctcGreedyDecode(std::span<const float> logits, size_t steps, size_t vocab,
                            const std::vector<std::string>& tokens,
                            const std::set<std::string>& specials) {
  std::string text;
  if (vocab == 0) return text;
  // Limits steps to the rows the buffer really holds, whatever the reported shape says.
  steps = std::min(steps, logits.size() / vocab);
  // No id is -1, so the first step is never mistaken for a repeat.
  long long prev = -1;
  for (size_t t = 0; t < steps; ++t) {
    const float* row = logits.data() + t * vocab;
    const long long best = std::max_element(row, row + vocab) - row;
    if (best != prev && best != 0 && static_cast<size_t>(best) < tokens.size()) {
      const std::string& token = tokens[best];
      if (!token.empty() && !specials.contains(token)) text += token;
    }
    // Updated for blanks and unprinted ids too, so a blank separates repeats: ids 5, 5, 0, 5 print
    // token 5 twice, while 5, 5, 5 prints it once.
    prev = best;
  }
  std::string spaced;
  const std::string_view mark = "\u2581";
  for (size_t i = 0; i < text.size();) {
    // The mark takes several bytes in UTF-8, so it is matched and skipped as a whole, while other
    // bytes are copied one at a time.
    if (text.compare(i, mark.size(), mark) == 0) {
      spaced += ' ';
      i += mark.size();
    } else {
      spaced += text[i++];
    }
  }
  return std::string(TrimSpace(spaced));
}

}  // namespace tv
