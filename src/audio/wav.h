// WAV files: reading integer PCM of any bit depth and 32/64-bit IEEE float, with any channel
// count, into float samples, writing 16-bit PCM, packing a mono mix into the rendered-audio
// byte form every renderer returns, and the linear-interpolation resampler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "core/error.h"

namespace tv {

// A decoded file. Samples are nominally -1..1.
struct WavData {
  int64_t SampleRate = 0;      // frames per second, from the file
  std::vector<double> Mono;    // one value per frame: the mean of all channels
  std::vector<double> Stereo;  // channels 0 and 1 interleaved; empty for one-channel files
};

// Rendered audio is 16-bit little-endian PCM, two equal channels, 44100 frames per second,
// no header: 4 bytes per frame.
inline constexpr int kRenderedSampleRate = 44100;
inline constexpr double kRenderedPeak = 0.85;

// Files claiming fewer frames per second are refused ("不支持的采样率 %d: %s"): no audio is
// recorded that slowly, and resampling such a header's data to 44.1 kHz would ask for tens
// of gigabytes.
inline constexpr int64_t kMinWavSampleRate = 4000;
// Nor are files claiming more than the fastest rate real recordings use (768 kHz): a header
// of 2^31 or more would otherwise wrap negative in the code that takes rates as int.
inline constexpr int64_t kMaxWavSampleRate = 768000;

Result<WavData> ReadWAV(const std::filesystem::path& path);

// What a file holds, from its header alone: tools that must refuse long recordings ask before
// reading them.
struct WavInfo {
  int64_t SampleRate = 0;
  int Channels = 0;
  uint64_t Frames = 0;
  double Seconds() const { return static_cast<double>(Frames) / static_cast<double>(SampleRate); }
};
// The header is looked for in the first kWavHeaderProbeBytes of the file (regular files only).
inline constexpr size_t kWavHeaderProbeBytes = 1 << 20;
Result<WavInfo> ReadWAVInfo(const std::filesystem::path& path);

// How the data chunk stores its samples: integer PCM, or IEEE float (format code 3, or the
// extensible format with a float sub-format).
enum class SampleFormat { Integer, Float };

// One sample of `bits` bits at byte offset `off` of the file image. Unsupported bit counts,
// and samples whose bytes lie outside `raw`, read as 0. Float samples are 32 or 64 bits
// (other float widths read as integers); NaN and infinity read as 0 and other values are
// clamped to -1..1, the range every integer sample has.
double readSample(std::span<const uint8_t> raw, size_t off, int bits,
                  SampleFormat format = SampleFormat::Integer);

// Every writer writes a 44-byte header and the samples to a temporary file beside `path` and
// renames it over `path` only when all is written: a failed write leaves the previous file
// as it was and no half-written WAV behind. A new file is rw for everybody less the umask.
// `pcm` is 16-bit stereo PCM bytes, written unchanged.
Status WriteWAV(const std::filesystem::path& path, std::span<const uint8_t> pcm,
                int64_t sampleRate);
// Mono samples written as a two-channel file (each sample in both channels).
Status WriteWAVFloat(const std::filesystem::path& path, std::span<const double> samples,
                     int64_t sampleRate);
// Mono samples written as a one-channel file.
Status WriteWAVMono(const std::filesystem::path& path, std::span<const double> samples,
                    int64_t sampleRate);
// Interleaved left/right pairs; an odd last sample is dropped.
Status WriteWAVInterleaved(const std::filesystem::path& path, std::span<const double> samples,
                           int64_t sampleRate);
Status WriteWAVInterleaved(const std::filesystem::path& path, std::span<const float> samples,
                           int64_t sampleRate);

// Float to 16-bit: clamp to -1..1, scale by 32767, truncate toward zero.
int16_t floatToPCM16(double sample);

// Peak-normalises a mono buffer to 0.85 of full scale (gain 1 for a near-silent buffer) and
// packs it as rendered audio: 4 bytes per input sample.
std::vector<uint8_t> PackRenderedAudio(std::span<const double> mono);

// Linear-interpolation resampling; `ratio` is input rate / output rate (2.0 halves the
// length). No low-pass filter, so downsampling aliases. An empty input or a ratio that is
// not a positive finite number returns the input.
std::vector<double> Resample(std::span<const double> in, double ratio);
// `in` unchanged when from == to or either rate is not positive, else Resample(in, from/to).
std::vector<double> ResampleTo(std::span<const double> in, int64_t from, int64_t to);

}  // namespace tv
