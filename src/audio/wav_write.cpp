// The WAV writers (16-bit PCM only), the rendered-audio packer and the resampler.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string_view>

#include "audio/wav.h"
#include "core/atomic_file.h"

namespace tv {
namespace {

void put16(uint8_t* out, uint16_t v) {
  out[0] = uint8_t(v);
  out[1] = uint8_t(v >> 8);
}

void put32(uint8_t* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = uint8_t(v >> (8 * i));
}

constexpr size_t kHeaderBytes = 44;

// The 44-byte header of a file holding dataLen sample bytes.
std::array<uint8_t, kHeaderBytes> wavHeader(size_t dataLen, int channels, int64_t sampleRate) {
  std::array<uint8_t, kHeaderBytes> header{};
  std::memcpy(header.data(), "RIFF", 4);
  put32(header.data() + 4, uint32_t(36 + dataLen));
  std::memcpy(header.data() + 8, "WAVE", 4);
  std::memcpy(header.data() + 12, "fmt ", 4);
  put32(header.data() + 16, 16);
  put16(header.data() + 20, 1);
  put16(header.data() + 22, uint16_t(channels));
  put32(header.data() + 24, uint32_t(sampleRate));
  put32(header.data() + 28, uint32_t(sampleRate * channels * 2));
  put16(header.data() + 32, uint16_t(channels * 2));
  put16(header.data() + 34, 16);
  std::memcpy(header.data() + 36, "data", 4);
  put32(header.data() + 40, uint32_t(dataLen));
  return header;
}

// The whole file image: the header followed by room for dataLen sample bytes.
std::vector<uint8_t> newImage(size_t dataLen, int channels, int64_t sampleRate) {
  std::vector<uint8_t> image(kHeaderBytes + dataLen);
  const auto header = wavHeader(dataLen, channels, sampleRate);
  std::copy(header.begin(), header.end(), image.begin());
  return image;
}

std::string_view bytesOf(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Saved through a temporary file, so a failed write leaves the previous file as it was and
// never a half-written one. A new file is readable and writable by all, less the umask. Not
// flushed to disk: every uncached note goes to the vocoder tool and back through WAV files,
// and waiting for the disk twice per note would cost more than the note's render.
Status writeFile(const std::filesystem::path& path, std::span<const std::string_view> parts) {
  return WriteFileAtomic(path.string(), parts, 0666, FlushToDisk::No);
}

Status writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& image) {
  const std::string_view whole = bytesOf(image);
  return writeFile(path, std::span(&whole, 1));
}

void putPCM16(std::vector<uint8_t>& out, size_t byteOffset, int16_t v) {
  put16(out.data() + byteOffset, uint16_t(v));
}

// Sample `index` of an image from newImage.
void putSample(std::vector<uint8_t>& image, size_t index, int16_t v) {
  putPCM16(image, kHeaderBytes + 2 * index, v);
}

}  // namespace

int16_t floatToPCM16(double sample) {
  // NaN compares false both ways and would survive std::clamp; it becomes silence.
  if (!(sample == sample)) return 0;
  return int16_t(std::clamp(sample, -1.0, 1.0) * 32767);
}

Status WriteWAV(const std::filesystem::path& path, std::span<const uint8_t> pcm,
                int64_t sampleRate) {
  // The samples go out after the header as they are: an hour of song is not copied again.
  const auto header = wavHeader(pcm.size(), 2, sampleRate);
  const std::string_view parts[] = {bytesOf(header), bytesOf(pcm)};
  return writeFile(path, parts);
}

Status WriteWAVFloat(const std::filesystem::path& path, std::span<const double> samples,
                     int64_t sampleRate) {
  std::vector<uint8_t> image = newImage(samples.size() * 4, 2, sampleRate);
  for (size_t i = 0; i < samples.size(); ++i) {
    int16_t v = floatToPCM16(samples[i]);
    putSample(image, 2 * i, v);
    putSample(image, 2 * i + 1, v);
  }
  return writeFile(path, image);
}

Status WriteWAVMono(const std::filesystem::path& path, std::span<const double> samples,
                    int64_t sampleRate) {
  std::vector<uint8_t> image = newImage(samples.size() * 2, 1, sampleRate);
  for (size_t i = 0; i < samples.size(); ++i) putSample(image, i, floatToPCM16(samples[i]));
  return writeFile(path, image);
}

namespace {

template <typename Sample>
Status writeInterleaved(const std::filesystem::path& path, std::span<const Sample> samples,
                        int64_t sampleRate) {
  const size_t frames = samples.size() / 2;
  std::vector<uint8_t> image = newImage(frames * 4, 2, sampleRate);
  for (size_t i = 0; i < frames * 2; ++i) putSample(image, i, floatToPCM16(samples[i]));
  return writeFile(path, image);
}

}  // namespace

Status WriteWAVInterleaved(const std::filesystem::path& path, std::span<const double> samples,
                           int64_t sampleRate) {
  return writeInterleaved(path, samples, sampleRate);
}

Status WriteWAVInterleaved(const std::filesystem::path& path, std::span<const float> samples,
                           int64_t sampleRate) {
  return writeInterleaved(path, samples, sampleRate);
}

std::vector<uint8_t> PackRenderedAudio(std::span<const double> mono) {
  double peak = 0;
  for (double s : mono) peak = std::max(peak, std::abs(s));
  const double gain = peak > 1e-6 ? kRenderedPeak / peak : 1;
  std::vector<uint8_t> out(mono.size() * 4);
  for (size_t i = 0; i < mono.size(); ++i) {
    int16_t v = floatToPCM16(mono[i] * gain);
    putPCM16(out, 4 * i, v);
    putPCM16(out, 4 * i + 2, v);
  }
  return out;
}

std::vector<double> Resample(std::span<const double> in, double ratio) {
  if (!(ratio > 0) || !std::isfinite(ratio) || in.empty()) {
    return std::vector<double>(in.begin(), in.end());
  }
  const double len = std::round(double(in.size()) / ratio);
  const size_t n = len >= 1 ? size_t(len) : 1;
  std::vector<double> out(n);
  for (size_t i = 0; i < n; ++i) {
    const double x = double(i) * ratio;
    const double kf = std::trunc(x);
    const double f = x - kf;
    if (kf + 1 < double(in.size())) {
      const size_t k = size_t(kf);
      out[i] = in[k] * (1 - f) + in[k + 1] * f;
    } else if (kf < double(in.size())) {
      out[i] = in[size_t(kf)];
    } else {
      out[i] = 0;
    }
  }
  return out;
}

std::vector<double> ResampleTo(std::span<const double> in, int64_t from, int64_t to) {
  if (from == to || from <= 0 || to <= 0) return std::vector<double>(in.begin(), in.end());
  return Resample(in, double(from) / double(to));
}

}  // namespace tv
