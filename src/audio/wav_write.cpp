// The WAV writers (16-bit PCM only), the rendered-audio packer and the resampler.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "audio/wav.h"
#include "core/file_io.h"

namespace tv {
namespace {

bool writeAll(int fd, const uint8_t* data, size_t len) {
  while (len > 0) {
    ssize_t put = ::write(fd, data, len);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += put;
    len -= size_t(put);
  }
  return true;
}

void put16(uint8_t* out, uint16_t v) {
  out[0] = uint8_t(v);
  out[1] = uint8_t(v >> 8);
}

void put32(uint8_t* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = uint8_t(v >> (8 * i));
}

// The header and the sample bytes are two writes; the samples are built in full first.
Status writeFile(const std::filesystem::path& path, std::span<const uint8_t> data, int channels,
                 int64_t sampleRate) {
  uint8_t header[44];
  const uint32_t dataLen = uint32_t(data.size());
  std::memcpy(header, "RIFF", 4);
  put32(header + 4, 36 + dataLen);
  std::memcpy(header + 8, "WAVE", 4);
  std::memcpy(header + 12, "fmt ", 4);
  put32(header + 16, 16);
  put16(header + 20, 1);
  put16(header + 22, uint16_t(channels));
  put32(header + 24, uint32_t(sampleRate));
  put32(header + 28, uint32_t(sampleRate * channels * 2));
  put16(header + 32, uint16_t(channels * 2));
  put16(header + 34, 16);
  std::memcpy(header + 36, "data", 4);
  put32(header + 40, dataLen);

  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return SystemError("open", path.string(), errno);
  if (!writeAll(fd, header, sizeof header) || !writeAll(fd, data.data(), data.size())) {
    int err = errno;
    // Only a regular file we were filling is removed, never a device or pipe.
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (regular) ::unlink(path.c_str());
    return SystemError("write", path.string(), err);
  }
  ::close(fd);  // an error on closing is ignored
  return Ok();
}

void putSample(std::vector<uint8_t>& out, size_t index, int16_t v) {
  put16(out.data() + 2 * index, uint16_t(v));
}

}  // namespace

int16_t floatToPCM16(double sample) {
  // NaN compares false both ways and would survive std::clamp; it becomes silence.
  if (!(sample == sample)) return 0;
  return int16_t(std::clamp(sample, -1.0, 1.0) * 32767);
}

Status WriteWAV(const std::filesystem::path& path, std::span<const uint8_t> pcm,
                int64_t sampleRate) {
  return writeFile(path, pcm, 2, sampleRate);
}

Status WriteWAVFloat(const std::filesystem::path& path, std::span<const double> samples,
                     int64_t sampleRate) {
  std::vector<uint8_t> data(samples.size() * 4);
  for (size_t i = 0; i < samples.size(); ++i) {
    int16_t v = floatToPCM16(samples[i]);
    putSample(data, 2 * i, v);
    putSample(data, 2 * i + 1, v);
  }
  return writeFile(path, data, 2, sampleRate);
}

Status WriteWAVMono(const std::filesystem::path& path, std::span<const double> samples,
                    int64_t sampleRate) {
  std::vector<uint8_t> data(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) putSample(data, i, floatToPCM16(samples[i]));
  return writeFile(path, data, 1, sampleRate);
}

Status WriteWAVInterleaved(const std::filesystem::path& path, std::span<const double> samples,
                           int64_t sampleRate) {
  const size_t frames = samples.size() / 2;
  std::vector<uint8_t> data(frames * 4);
  for (size_t i = 0; i < frames * 2; ++i) putSample(data, i, floatToPCM16(samples[i]));
  return writeFile(path, data, 2, sampleRate);
}

std::vector<uint8_t> PackRenderedAudio(std::span<const double> mono) {
  double peak = 0;
  for (double s : mono) peak = std::max(peak, std::abs(s));
  const double gain = peak > 1e-6 ? kRenderedPeak / peak : 1;
  std::vector<uint8_t> out(mono.size() * 4);
  for (size_t i = 0; i < mono.size(); ++i) {
    int16_t v = floatToPCM16(mono[i] * gain);
    putSample(out, 2 * i, v);
    putSample(out, 2 * i + 1, v);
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
