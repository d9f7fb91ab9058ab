// The WAV reader: walks the RIFF chunks for "fmt " and "data" and decodes integer PCM or
// IEEE float samples.
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

#include "audio/wav.h"
#include "core/file_io.h"

namespace tv {
namespace {

uint32_t le32(std::span<const uint8_t> raw, size_t off) {
  return uint32_t(raw[off]) | uint32_t(raw[off + 1]) << 8 | uint32_t(raw[off + 2]) << 16 |
         uint32_t(raw[off + 3]) << 24;
}

uint16_t le16(std::span<const uint8_t> raw, size_t off) {
  return uint16_t(raw[off] | raw[off + 1] << 8);
}

bool hasId(std::span<const uint8_t> raw, size_t off, const char* id) {
  return std::memcmp(raw.data() + off, id, 4) == 0;
}

uint64_t le64(std::span<const uint8_t> raw, size_t off) {
  return uint64_t(le32(raw, off)) | uint64_t(le32(raw, off + 4)) << 32;
}

constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xfffe;

// The format of a "fmt " chunk of chunkLen bytes whose body starts at `body`; the caller has
// checked that the first 16 body bytes are in the file. An extensible header names its real
// format in the first two bytes of the sub-format GUID, present when cbSize is at least 22.
SampleFormat formatOf(std::span<const uint8_t> raw, uint64_t body, uint64_t chunkLen) {
  uint16_t code = le16(raw, body);
  if (code == kFormatExtensible) {
    code = 0;
    if (chunkLen >= 26 && raw.size() >= body + 26 && le16(raw, body + 16) >= 22) {
      code = le16(raw, body + 24);
    }
  }
  return code == kFormatFloat ? SampleFormat::Float : SampleFormat::Integer;
}

// A float sample as the rest of the system takes samples: finite and within -1..1.
double normalised(double v) { return std::isfinite(v) ? std::clamp(v, -1.0, 1.0) : 0; }

}  // namespace

double readSample(std::span<const uint8_t> raw, size_t off, int bits, SampleFormat format) {
  auto fits = [&](size_t n) { return off <= raw.size() && raw.size() - off >= n; };
  if (format == SampleFormat::Float && (bits == 32 || bits == 64)) {
    if (!fits(size_t(bits) / 8)) return 0;
    if (bits == 32) return normalised(std::bit_cast<float>(le32(raw, off)));
    return normalised(std::bit_cast<double>(le64(raw, off)));
  }
  switch (bits) {
    case 8:
      if (!fits(1)) return 0;
      return (double(raw[off]) - 128) / 128;
    case 16:
      if (!fits(2)) return 0;
      return double(int16_t(uint16_t(raw[off] | raw[off + 1] << 8))) / 32768;
    case 24: {
      if (!fits(3)) return 0;
      int32_t v = int32_t(raw[off]) | int32_t(raw[off + 1]) << 8 | int32_t(raw[off + 2]) << 16;
      if (v & 0x800000) v -= 0x1000000;
      return double(v) / 8388608;
    }
    case 32: {
      if (!fits(4)) return 0;
      uint32_t u = uint32_t(raw[off]) | uint32_t(raw[off + 1]) << 8 | uint32_t(raw[off + 2]) << 16 |
                   uint32_t(raw[off + 3]) << 24;
      return double(int32_t(u)) / 2147483648.0;
    }
    default:
      return 0;
  }
}

namespace {

// Where a file's samples are and how they are stored, from its chunks. raw may be the first
// part of a file of fileSize bytes: the data chunk's length is limited by the whole file.
struct WavLayout {
  int channels = 0;
  int64_t sampleRate = 0;
  int bits = 0;
  SampleFormat format = SampleFormat::Integer;
  uint64_t dataStart = 0, dataLen = 0;
};

Result<WavLayout> wavLayout(std::span<const uint8_t> raw, uint64_t fileSize,
                            const std::string& name) {
  if (raw.size() < 44) return Error(fmt::format("文件太小: {}", name));
  if (!hasId(raw, 0, "RIFF") || !hasId(raw, 8, "WAVE")) {
    return Error(fmt::format("不是 WAV: {}", name));
  }

  // Positions are 64-bit: a chunk size near 4 GiB must not wrap the walk back to the start.
  const uint64_t size = raw.size();
  WavLayout l;
  bool haveData = false;
  for (uint64_t p = 12; p + 8 <= size;) {
    uint64_t chunkLen = le32(raw, p + 4);
    if (hasId(raw, p, "fmt ")) {
      if (size >= p + 24) {
        l.channels = le16(raw, p + 10);
        l.sampleRate = le32(raw, p + 12);
        l.bits = le16(raw, p + 22);
        l.format = formatOf(raw, p + 8, chunkLen);
      }
    } else if (hasId(raw, p, "data")) {
      l.dataStart = p + 8;
      l.dataLen = std::min(chunkLen, fileSize - std::min(fileSize, l.dataStart));
      haveData = true;
      break;
    }
    p += 8 + chunkLen + (chunkLen & 1);
  }
  if (!haveData || l.channels == 0 || l.sampleRate == 0) {
    return Error(fmt::format("WAV 结构不完整: {}", name));
  }
  if (l.bits < 8) return Error(fmt::format("不支持的位深 {}", l.bits));
  if (l.sampleRate < kMinWavSampleRate || l.sampleRate > kMaxWavSampleRate) {
    return Error(fmt::format("不支持的采样率 {}: {}", l.sampleRate, name));
  }
  return l;
}

uint64_t frameCount(const WavLayout& l) {
  return l.dataLen / (uint64_t(l.bits) / 8 * uint64_t(l.channels));
}

}  // namespace

Result<WavInfo> ReadWAVInfo(const std::filesystem::path& path) {
  const std::string name = path.string();
  if (Status regular = CheckRegularFile(name); !regular) return regular.error();
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return SystemError("open", name, errno);
  struct stat st {};
  std::string head(kWavHeaderProbeBytes, '\0');
  ssize_t got = -1;
  int err = 0;
  if (::fstat(fd, &st) != 0) {
    err = errno;
  } else {
    got = ::pread(fd, head.data(), head.size(), 0);
    if (got < 0) err = errno;
  }
  ::close(fd);
  if (err != 0) return SystemError("read", name, err);
  head.resize(static_cast<size_t>(got));
  const std::span<const uint8_t> raw(reinterpret_cast<const uint8_t*>(head.data()), head.size());
  auto layout = wavLayout(raw, static_cast<uint64_t>(st.st_size), name);
  if (!layout) return layout.error();
  return WavInfo{layout->sampleRate, layout->channels, frameCount(*layout)};
}

Result<WavData> ReadWAV(const std::filesystem::path& path) {
  const std::string name = path.string();
  auto file = ReadFileBytes(name, kAudioFileLimit);
  if (!file) return file.error();
  const std::span<const uint8_t> raw(reinterpret_cast<const uint8_t*>(file->data()), file->size());
  auto layout = wavLayout(raw, raw.size(), name);
  if (!layout) return layout.error();
  const int channels = layout->channels;
  const int bits = layout->bits;
  const SampleFormat format = layout->format;
  const uint64_t dataStart = layout->dataStart;

  const uint64_t bytesPerSample = uint64_t(bits) / 8;
  const uint64_t frameBytes = bytesPerSample * uint64_t(channels);
  const uint64_t frames = frameCount(*layout);
  if (frames == 0) return Error(fmt::format("没有音频数据: {}", name));

  WavData wav;
  wav.SampleRate = layout->sampleRate;
  wav.Mono.resize(frames);
  for (uint64_t f = 0; f < frames; ++f) {
    const uint64_t frameStart = dataStart + f * frameBytes;
    double sum = 0;
    for (int c = 0; c < channels; ++c) {
      sum += readSample(raw, frameStart + uint64_t(c) * bytesPerSample, bits, format);
    }
    wav.Mono[f] = sum / channels;
  }
  if (channels >= 2) {
    wav.Stereo.resize(frames * 2);
    for (uint64_t f = 0; f < frames; ++f) {
      const uint64_t frameStart = dataStart + f * frameBytes;
      wav.Stereo[2 * f] = readSample(raw, frameStart, bits, format);
      wav.Stereo[2 * f + 1] = readSample(raw, frameStart + bytesPerSample, bits, format);
    }
  }
  return wav;
}

}  // namespace tv
