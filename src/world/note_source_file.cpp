/*
 * Writes a prepared sample as one flat byte string and reads it back. The layout is a header, the
 * two per-frame number tracks, one flag byte per frame, the spectra, and a trailing checksum.
 * Decoding runs from cheap to costly: length, checksum, key, sizes, then values, each step relying
 * on the ones before it. Encoder and decoder must agree on the order of the fields, so a change to
 * one needs the same change in the other.
 */
#include "world/note_source_file.h"

#include <fmt/format.h>

#include <cmath>
#include <cstring>

namespace tv::world {

namespace {

constexpr char kMagic[4] = {'T', 'V', 'N', 'S'};
constexpr uint32_t kFormat = 1;

uint64_t Fnv1a(std::string_view bytes, uint64_t h) {
  // The unsigned char matters: a signed byte of 0x80 or more would be sign-extended and change the
  // upper bits of the hash.
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ULL;
  return h;
}

// Fixed header, written and read field by field in this order.
struct Header {
  // The fields fall on their natural alignment, which leaves no padding in the 64 bytes: version
  // is at offset 8, frames at 48, and the F0 track starts at 64. The struct is copied out raw in
  // the machine's byte order, so moving or resizing a field changes the format.
  char magic[4];
  uint32_t format, version;
  uint32_t fast;
  uint64_t samples, hash_a, hash_b;
  int32_t fs;
  uint32_t fft_size;
  uint64_t frames;
  double reference_hz;
};

class Writer {
 public:
  template <typename T>
  void Put(const T& value) {
    out_.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  template <typename T>
  void PutAll(std::span<const T> values) {
    out_.append(reinterpret_cast<const char*>(values.data()), values.size_bytes());
  }
  std::string Finish() {
    // The hash is taken before Put appends it, so it covers everything except itself. The buffer
    // is moved out, which makes this the writer's last call.
    Put(Fnv1a(out_, 14695981039346656037ULL));
    return std::move(out_);
  }

 private:
  std::string out_;
};

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  template <typename T>
  bool Get(T& value) {
    return GetAll(std::span<T>(&value, 1));
  }
  template <typename T>
  bool GetAll(std::span<T> values) {
    // at_ never passes the end, so the subtraction cannot wrap. A failed read copies nothing and
    // leaves the position where it was.
    if (bytes_.size() - at_ < values.size_bytes()) return false;
    std::memcpy(values.data(), bytes_.data() + at_, values.size_bytes());
    at_ += values.size_bytes();
    return true;
  }
  std::size_t Remaining() const { return bytes_.size() - at_; }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

}  // namespace

NoteSourceKey NoteSourceKey::Of(std::span<const double> x, int fs, bool fast) {
  // Word by word (every note hashes its whole sample): FNV-1a over the 64-bit patterns, and
  // a multiply–shift mix of another kind, so one collision does not imply the other.
  uint64_t a = 14695981039346656037ULL, b = 0x9E3779B97F4A7C15ULL;
  for (double v : x) {
    uint64_t w = 0;
    std::memcpy(&w, &v, sizeof w);
    a = (a ^ w) * 1099511628211ULL;
    b = (b + w) * 0xBF58476D1CE4E5B9ULL;
    // Multiplication carries changes only towards higher bits; this folds the upper bits back down
    // so they affect the low ones as well.
    b ^= b >> 31;
  }
  return {x.size(), a, b, fs, fast};
}

std::string NoteSourceKey::Stem() const {
  // Rate, sample count and hash_b are not part of the stem; DecodeNoteSource compares them with
  // the header instead.
  return fmt::format("{:016x}-{}", hash_a, fast ? "fast" : "full");
}

std::string EncodeNoteSource(const NoteSource& source, const NoteSourceKey& key) {
  const SynthesisFilters& f = source.filters;
  Header h{};
  std::memcpy(h.magic, kMagic, sizeof kMagic);
  h.format = kFormat;
  h.version = kNoteSourceVersion;
  h.fast = key.fast ? 1 : 0;
  h.samples = key.samples;
  h.hash_a = key.hash_a;
  h.hash_b = key.hash_b;
  // The rate comes from the filters, while decoding compares it with key.fs, so the key must
  // describe this very source.
  h.fs = f.fs;
  h.fft_size = static_cast<uint32_t>(f.fft_size);
  h.frames = f.Frames();
  h.reference_hz = source.reference_hz;
  Writer w;
  w.Put(h);
  w.PutAll(std::span<const double>(source.f0));
  w.PutAll(std::span<const double>(f.dc_aperiodicity));
  // A frame without a periodic part costs one byte instead of a whole spectrum. The flags come
  // before the spectra so that the decoder can work out the exact size of the rest in advance.
  for (std::size_t i = 0; i < f.Frames(); ++i) w.Put(static_cast<uint8_t>(!f.periodic[i].empty()));
  for (std::size_t i = 0; i < f.Frames(); ++i) {
    w.PutAll(std::span<const std::complex<float>>(f.periodic[i]));
    w.PutAll(std::span<const std::complex<float>>(f.aperiodic[i]));
  }
  return w.Finish();
}

Result<NoteSource> DecodeNoteSource(std::string_view bytes, const NoteSourceKey& key) {
  const Error invalid("分析缓存无效");
  // This minimum keeps the subtraction below from wrapping and guarantees that reading the header
  // succeeds, which is why that result is not tested.
  if (bytes.size() < sizeof(Header) + sizeof(uint64_t)) return invalid;
  const std::string_view body = bytes.substr(0, bytes.size() - sizeof(uint64_t));
  uint64_t checksum = 0;
  std::memcpy(&checksum, bytes.data() + body.size(), sizeof checksum);
  if (checksum != Fnv1a(body, 14695981039346656037ULL)) return invalid;

  Reader r(body);
  Header h{};
  r.Get(h);
  if (std::memcmp(h.magic, kMagic, sizeof kMagic) != 0 || h.format != kFormat ||
      h.version != kNoteSourceVersion || h.fast != (key.fast ? 1u : 0u) ||
      h.samples != key.samples || h.hash_a != key.hash_a || h.hash_b != key.hash_b ||
      h.fs != key.fs) {
    return invalid;
  }
  // Analysis makes exactly one FFT size per rate; any other is no analysis of ours.
  if (h.fs < 1000 || h.fs > 1000000 || h.fft_size != EnvelopeFftSize(h.fs, kDefaultF0FloorHz) ||
      h.frames == 0) {
    return invalid;
  }
  // An FFT size of 2048 gives 1025 bins, and at 8 bytes per complex value 8200 bytes per spectrum.
  const std::size_t bins = h.fft_size / 2 + 1;
  const std::size_t frame_bytes = bins * sizeof(std::complex<float>);
  // The frame count must fit what is there before anything is sized from it.
  const std::size_t fixed_per_frame = 2 * sizeof(double) + 1 + frame_bytes;
  // Dividing avoids the overflow that multiplying a huge frame count could cause. With 2048 points
  // a frame needs at least 16 + 1 + 8200 = 8217 bytes: two doubles, its flag and its aperiodic
  // spectrum.
  if (h.frames > r.Remaining() / fixed_per_frame) return invalid;

  NoteSource source;
  source.reference_hz = h.reference_hz;
  SynthesisFilters& f = source.filters;
  f.fs = h.fs;
  f.fft_size = h.fft_size;
  const std::size_t frames = h.frames;
  source.f0.resize(frames);
  f.dc_aperiodicity.resize(frames);
  std::vector<uint8_t> has_periodic(frames);
  if (!r.GetAll(std::span<double>(source.f0)) || !r.GetAll(std::span<double>(f.dc_aperiodicity)) ||
      !r.GetAll(std::span<uint8_t>(has_periodic))) {
    return invalid;
  }
  // Tracks synthesis could not use (a damaged file that kept its checksum) are refused too.
  if (!(std::isfinite(h.reference_hz) && h.reference_hz >= 0)) return invalid;
  for (std::size_t i = 0; i < frames; ++i) {
    if (!(std::isfinite(source.f0[i]) && source.f0[i] >= 0) ||
        !(f.dc_aperiodicity[i] >= 0 && f.dc_aperiodicity[i] <= 1)) {
      return invalid;
    }
  }
  std::size_t periodic_frames = 0;
  for (uint8_t v : has_periodic) {
    // The flags are summed as counts, so a value other than 0 or 1 would falsify the size check
    // below.
    if (v > 1) return invalid;
    periodic_frames += v;
  }
  // Each frame has an aperiodic spectrum and flagged ones a periodic one too: 10 frames with 6
  // flags need 16 spectra. Exact equality also refuses surplus bytes, and it means the reads in
  // the loop cannot run short.
  if (r.Remaining() != (frames + periodic_frames) * frame_bytes) return invalid;
  f.periodic.resize(frames);
  f.aperiodic.resize(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    if (has_periodic[i]) {
      f.periodic[i].resize(bins);
      r.GetAll(std::span<std::complex<float>>(f.periodic[i]));
    }
    f.aperiodic[i].resize(bins);
    r.GetAll(std::span<std::complex<float>>(f.aperiodic[i]));
    for (const auto* h : {&f.periodic[i], &f.aperiodic[i]}) {
      for (const std::complex<float>& v : *h) {
        if (!std::isfinite(v.real()) || !std::isfinite(v.imag())) return invalid;
      }
    }
  }
  return source;
}

}  // namespace tv::world
