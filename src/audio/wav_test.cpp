/*
 * Checks the WAV reader, the writers, the 16-bit packing and the resampler against files and
 * values worked out by hand. The reader tests assemble a file image from small string builders,
 * byte by byte, write it to a temporary folder and compare what ReadWAV returns, so they do not
 * depend on the writers. The writer tests first compare the raw bytes on disk and then, for the
 * sample writers, read the file back. Some tests change process-wide state, such as the file-size
 * limit, a signal handler or the umask, and must put it back before an assertion can leave the
 * test.
 */
#include "audio/wav.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "support/spoken.h"
#include "support/temp_dir.h"

namespace tv {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// The brace list fixes the length at two characters, so le16(0) is two NUL bytes and not an empty
// string. Shifting and masking gives little-endian order whatever the host uses.
std::string le16(uint16_t v) { return {char(v & 0xff), char(v >> 8)}; }
std::string le32(uint32_t v) {
  return {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char(v >> 24)};
}
// The size field holds the body length without the pad byte: "abc" gets size 3 but takes 8 + 3 + 1
// = 12 bytes. The reader's walk makes the same step, so a builder without the pad would put the
// next chunk one byte early.
std::string chunk(const std::string& id, const std::string& body) {
  std::string c = id + le32(uint32_t(body.size())) + body;
  if (body.size() % 2) c += '\0';
  return c;
}
// The 16-byte body of a plain header. The byte rate and block size may wrap for the extreme rates
// and channel counts used below; that does no harm, because the reader takes the format, channels,
// rate and bits from here and works out the frame size itself.
std::string fmtBody(uint16_t channels, uint32_t rate, uint16_t bits, uint16_t format = 1) {
  uint16_t block = uint16_t(channels * (bits / 8));
  return le16(format) + le16(channels) + le32(rate) + le32(rate * block) + le16(block) + le16(bits);
}
// An extensible-format fmt body: cbSize, valid bits, channel mask, then the sub-format GUID
// whose first two bytes are the real format code.
std::string extensibleBody(uint16_t channels, uint32_t rate, uint16_t bits, uint16_t subFormat,
                           uint16_t cbSize = 22) {
  // The body is 40 bytes: cbSize sits at offset 16 and the sub-format code at offset 24, where
  // formatOf looks for them. The GUID tail is given its length of 14 because it contains NUL
  // bytes, at which a plain literal would end.
  return fmtBody(channels, rate, bits, 0xfffe) + le16(cbSize) + le16(bits) + le32(0) +
         le16(subFormat) +
         std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 14);
}
// Goes through the bit pattern so that NaN and infinity reach the file as they are, with no
// numeric conversion in between.
std::string f32(float v) { return le32(std::bit_cast<uint32_t>(v)); }
std::string f64(double v) {
  // The low word goes first, which is the order le64 in the reader puts together again.
  const uint64_t u = std::bit_cast<uint64_t>(v);
  return le32(uint32_t(u)) + le32(uint32_t(u >> 32));
}
// The RIFF size counts "WAVE" (4 bytes) plus the chunks. The reader does not check it, so tests
// can append or cut bytes after this call without correcting the field.
std::string riff(const std::string& chunks) {
  return "RIFF" + le32(uint32_t(4 + chunks.size())) + "WAVE" + chunks;
}
// The samples start at byte 12 + 24 + 8 = 44, the smallest file size the reader accepts, so even
// an empty data string passes the size check.
std::string wavFile(uint16_t channels, uint32_t rate, uint16_t bits, const std::string& data) {
  return riff(chunk("fmt ", fmtBody(channels, rate, bits)) + chunk("data", data));
}

// Expects the plain 44-byte header and an index inside the data. The casts to uint8_t come before
// the shift because char may be signed: a low byte of 0xff would otherwise extend its sign over
// the high byte.
int16_t pcmAt(const std::string& file, size_t sampleIndex) {
  return int16_t(uint8_t(file[44 + 2 * sampleIndex]) | uint8_t(file[45 + 2 * sampleIndex]) << 8);
}

// The expected values are sums of powers of two, so the doubles can be compared exactly. For
// example the 24-bit bytes 00 00 c0 are 0xc00000, which becomes -0x400000 after sign extension,
// and divided by 8388608 gives -0.5. The four-channel mean is (0.5 + 0 + 0.25 + 0.25) / 4 = 0.25.
// Literals with NUL bytes need their explicit lengths.
TEST(WavReadTest, DecodesEveryBitDepthAndChannelLayout) {
  struct Case {
    const char* name;
    uint16_t channels, bits;
    std::string data;
    std::vector<double> mono, stereo;
  } cases[] = {
      {"8-bit mono", 1, 8, std::string("\x80\xff\x00", 3), {0, 127.0 / 128, -1}, {}},
      {"16-bit mono", 1, 16, le16(0x4000) + le16(0x8000), {0.5, -1}, {}},
      {"24-bit stereo",
       2,
       24,
       std::string("\x00\x00\x40", 3) + std::string("\x00\x00\xc0", 3),
       {0},
       {0.5, -0.5}},
      {"32-bit stereo", 2, 32, le32(0x40000000) + le32(0x20000000), {0.375}, {0.5, 0.25}},
      // Four channels: the mean of all four, Stereo keeps channels 0 and 1.
      {"16-bit 4ch", 4, 16, le16(0x4000) + le16(0) + le16(0x2000) + le16(0x2000), {0.25}, {0.5, 0}},
      // 12 bits are one byte per sample by integer division and decode as silence.
      {"12-bit", 1, 12, "abcd", {0, 0, 0, 0}, {}},
      // A trailing partial frame is not decoded.
      {"partial frame", 2, 16, le16(0x4000) + le16(0x4000) + le16(1), {0.5}, {0.5, 0.5}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir / "in.wav";
    WriteFile(path, wavFile(c.channels, 22050, c.bits, c.data));
    auto wav = ReadWAV(path);
    // An assertion and not an expectation, because the lines after it dereference the result.
    ASSERT_TRUE(wav) << c.name << ": " << wav.error().text();
    EXPECT_EQ(wav->SampleRate, 22050) << c.name;
    EXPECT_EQ(wav->Mono, c.mono) << c.name;
    EXPECT_EQ(wav->Stereo, c.stereo) << c.name;
  }
}

// The format code and the bit depth together choose the decoder: code 3 counts as float with 32 or
// 64 bits, while code 3 with 16 bits falls through to integer decoding. Integer data of 64 bits
// still counts eight bytes per sample but has no decoder, so its one frame reads as 0.
TEST(WavReadTest, DecodesFloatFilesAsFloat) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::string fmt;
    std::string data;
    std::vector<double> mono, stereo;
  } cases[] = {
      {"float32 mono",
       fmtBody(1, 22050, 32, 3),
       f32(0.5f) + f32(-0.25f) + f32(1),
       {0.5, -0.25, 1},
       {}},
      {"float32 stereo", fmtBody(2, 22050, 32, 3), f32(0.5f) + f32(-0.25f), {0.125}, {0.5, -0.25}},
      {"float64 mono", fmtBody(1, 22050, 64, 3), f64(0.1) + f64(-0.7), {0.1, -0.7}, {}},
      {"float64 stereo", fmtBody(2, 22050, 64, 3), f64(0.1) + f64(0.3), {0.2}, {0.1, 0.3}},
      {"extensible float32",
       extensibleBody(2, 22050, 32, 3),
       f32(0.75f) + f32(0.25f),
       {0.5},
       {0.75, 0.25}},
      {"extensible float64", extensibleBody(1, 22050, 64, 3), f64(-0.3), {-0.3}, {}},
      // NaN and infinity are silence; overs are held at full scale like integer samples.
      {"NaN and infinity",
       fmtBody(2, 22050, 32, 3),
       f32(float(nan)) + f32(float(inf)) + f32(float(-inf)) + f32(-float(nan)),
       {0, 0},
       {0, 0, 0, 0}},
      {"float64 NaN", fmtBody(1, 22050, 64, 3), f64(nan) + f64(inf) + f64(1e300), {0, 0, 1}, {}},
      {"overs", fmtBody(1, 22050, 32, 3), f32(1.5f) + f32(-3), {1, -1}, {}},
      // Integer layouts keep integer decoding: extensible PCM, a cbSize too short to hold the
      // sub-format, an unknown format code, and a float code on a bit depth floats never use.
      {"extensible PCM 32", extensibleBody(1, 22050, 32, 1), le32(0x40000000), {0.5}, {}},
      {"extensible short cbSize", extensibleBody(1, 22050, 32, 3, 0), le32(0x40000000), {0.5}, {}},
      {"unknown code", fmtBody(1, 22050, 32, 0x55), le32(0x40000000), {0.5}, {}},
      {"float code 16-bit", fmtBody(1, 22050, 16, 3), le16(0x4000), {0.5}, {}},
      {"PCM 64-bit", fmtBody(1, 22050, 64, 1), f64(0.5), {0}, {}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir / "in.wav";
    WriteFile(path, riff(chunk("fmt ", c.fmt) + chunk("data", c.data)));
    auto wav = ReadWAV(path);
    ASSERT_TRUE(wav) << c.name << ": " << wav.error().text();
    EXPECT_EQ(wav->SampleRate, 22050) << c.name;
    ASSERT_EQ(wav->Mono.size(), c.mono.size()) << c.name;
    // Compared within a few units in the last place, since a mean such as (0.1 + 0.3) / 2 need not
    // be the same double as the literal 0.2. The sizes are asserted first so that the index stays
    // inside both vectors.
    for (size_t i = 0; i < c.mono.size(); ++i) EXPECT_DOUBLE_EQ(wav->Mono[i], c.mono[i]) << c.name;
    ASSERT_EQ(wav->Stereo.size(), c.stereo.size()) << c.name;
    for (size_t i = 0; i < c.stereo.size(); ++i) {
      EXPECT_DOUBLE_EQ(wav->Stereo[i], c.stereo[i]) << c.name;
    }
  }
}

// In the first case the LIST chunk starts at 12 and takes 8 + 3 + 1 bytes, so "fmt " is found at
// 24. In the second the samples start at byte 44 of a 50-byte file, so the claimed 1000000 bytes
// are cut to 6, which is three 16-bit frames.
TEST(WavReadTest, WalksChunksTheWayRealFilesLayThemOut) {
  struct Case {
    const char* name;
    std::string file;
    size_t frames;
  } cases[] = {
      // An odd-sized chunk before "fmt " is followed by a pad byte.
      {"odd LIST first",
       riff(chunk("LIST", "abc") + chunk("fmt ", fmtBody(1, 8000, 16)) +
            chunk("data", le16(1) + le16(2))),
       2},
      // A data size larger than the file: the frames that are there are read.
      {"data size too large",
       riff(chunk("fmt ", fmtBody(1, 8000, 16))) + "data" + le32(1000000) + le16(1) + le16(2) +
           le16(3),
       3},
      // Chunks after the data chunk are never looked at, even when malformed.
      {"junk after data",
       riff(chunk("fmt ", fmtBody(1, 8000, 16)) + chunk("data", le16(7))) + "junk" +
           le32(0xffffffff),
       1},
      // An extensible-format header without a sub-format (cbSize 0) reads like PCM.
      {"extensible",
       riff(chunk("fmt ", le16(0xfffe) + fmtBody(1, 8000, 16).substr(2) + std::string(24, '\0')) +
            chunk("data", le16(9) + le16(9) + le16(9) + le16(9))),
       4},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir / "in.wav";
    WriteFile(path, c.file);
    auto wav = ReadWAV(path);
    ASSERT_TRUE(wav) << c.name << ": " << wav.error().text();
    EXPECT_EQ(wav->Mono.size(), c.frames) << c.name;
    EXPECT_EQ(wav->SampleRate, 8000) << c.name;
  }
}

// The reader checks size, then the ids, then the chunks, then bit depth, sample rate and frame
// count, and the first failure decides the message. A case must therefore be valid for the checks
// before the one it aims at. The bit depth check also keeps the frame count from dividing by zero,
// since 4 / 8 is 0 bytes per sample. With 65535 bits and 65535 channels a frame is 8191 * 65535
// bytes, so 64 bytes hold none.
TEST(WavReadTest, MalformedFilesGiveClearErrors) {
  // In the huge chunk case this chunk starts at byte 20. The step over LIST leads to 12 + 8 +
  // 0xffffffff + 1 = 2^32 + 20, which in 32-bit arithmetic would wrap to exactly 20 and make the
  // file look valid.
  const std::string fmt16 = chunk("fmt ", fmtBody(1, 8000, 16));
  struct Case {
    const char* name;
    std::string file;
    const char* want;  // "%s" is replaced by the path
  } cases[] = {
      {"empty", "", "文件太小: %s"},
      {"43 bytes", riff(fmt16).substr(0, 43), "文件太小: %s"},
      {"not RIFF", "RIFX" + riff(fmt16 + chunk("data", "ab")).substr(4), "不是 WAV: %s"},
      {"not WAVE", riff(fmt16 + chunk("data", "ab")).replace(8, 4, "AVI "), "不是 WAV: %s"},
      {"44 bytes no data", riff(fmt16 + chunk("LIST", "")), "WAV 结构不完整: %s"},
      {"fmt after data", riff(chunk("data", std::string(16, 'x')) + fmt16), "WAV 结构不完整: %s"},
      {"zero channels", wavFile(0, 8000, 16, "abcd"), "WAV 结构不完整: %s"},
      {"zero rate", wavFile(1, 0, 16, "abcd"), "WAV 结构不完整: %s"},
      {"fmt cut short", riff(chunk("LIST", std::string(20, ' ')) + "fmt " + le32(16) + "abcd"),
       "WAV 结构不完整: %s"},
      // A chunk size near 4 GiB jumps past the end instead of wrapping around.
      {"huge chunk size", riff("LIST" + le32(0xffffffff) + fmt16 + chunk("data", "abcd")),
       "WAV 结构不完整: %s"},
      {"4 bits", wavFile(1, 8000, 4, "abcd"), "不支持的位深 4"},
      {"0 bits", wavFile(1, 8000, 0, "abcd"), "不支持的位深 0"},
      {"1 Hz", wavFile(1, 1, 16, "abcd"), "不支持的采样率 1: %s"},
      {"3999 Hz", wavFile(1, 3999, 16, "abcd"), "不支持的采样率 3999: %s"},
      {"768001 Hz", wavFile(1, 768001, 16, "abcd"), "不支持的采样率 768001: %s"},
      {"2^31 Hz", wavFile(1, 0x80000000u, 16, "abcd"), "不支持的采样率 2147483648: %s"},
      {"2^32-1 Hz", wavFile(1, 0xffffffffu, 16, "abcd"), "不支持的采样率 4294967295: %s"},
      {"empty data", riff(fmt16 + chunk("data", "") + std::string(8, '\0')), "没有音频数据: %s"},
      {"less than a frame", wavFile(2, 8000, 16, "abc"), "没有音频数据: %s"},
      {"huge bit depth", wavFile(65535, 8000, 65535, std::string(64, 'x')), "没有音频数据: %s"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir / "bad.wav";
    WriteFile(path, c.file);
    auto wav = ReadWAV(path);
    ASSERT_FALSE(wav) << c.name;
    std::string want = c.want;
    // The bit depth messages carry no path, so their text has no placeholder and is compared
    // unchanged.
    if (auto at = want.find("%s"); at != std::string::npos) want.replace(at, 2, path);
    EXPECT_EQ(wav.error().text(), want) << c.name;
  }
}

// Just the path is looked for in the message, which leaves the wording of the system error free.
TEST(WavReadTest, MissingFileIsTheSystemError) {
  TempDir dir;
  auto wav = ReadWAV(dir / "none.wav");
  ASSERT_FALSE(wav);
  EXPECT_NE(wav.error().text().find(dir / "none.wav"), std::string::npos) << wav.error().text();
  EXPECT_FALSE(ReadWAV(dir.path()));  // a folder
}

// At offset 2 two bytes remain: enough for 16 bits, too few for 24. Offset 100 lies beyond the
// image, where an unsigned size minus offset would wrap to a huge number, so the reader has to
// compare the offset with the size first.
TEST(WavReadTest, ReadSampleStaysInsideTheImage) {
  const uint8_t raw[] = {0x00, 0x00, 0x40, 0x7f};
  EXPECT_EQ(readSample(raw, 0, 24), 0x400000 / 8388608.0);
  EXPECT_EQ(readSample(raw, 2, 16), 0x7f40 / 32768.0);
  EXPECT_EQ(readSample(raw, 2, 24), 0);  // would read past the end
  EXPECT_EQ(readSample(raw, 100, 8), 0);
  EXPECT_EQ(readSample(raw, 0, 12), 0);
  EXPECT_EQ(readSample(raw, 0, 64), 0);
  const std::string f = f32(0.5f);
  const std::span<const uint8_t> floats(reinterpret_cast<const uint8_t*>(f.data()), f.size());
  EXPECT_EQ(readSample(floats, 0, 32, SampleFormat::Float), 0.5);
  EXPECT_EQ(readSample(floats, 1, 32, SampleFormat::Float), 0);
  EXPECT_EQ(readSample(floats, 0, 64, SampleFormat::Float), 0);
}

// A file written by other software: espeak-ng's 16-bit mono speech.
TEST(WavReadTest, ReadsAFileWrittenByEspeak) {
  // An empty path stands for a missing espeak-ng and fails the test here with a hint, before the
  // reader is tried.
  const auto path = test::SpokenVowelsWav();
  ASSERT_FALSE(path.empty()) << "espeak-ng is missing (scripts/setup installs it)";
  auto wav = ReadWAV(path);
  ASSERT_TRUE(wav) << wav.error().text();
  const std::string raw = ReadFile(path);
  EXPECT_EQ(wav->SampleRate, 22050);
  EXPECT_EQ(wav->Mono.size(), (raw.size() - 44) / 2);
  EXPECT_TRUE(wav->Stereo.empty());
  // Sample 100 of 16-bit mono lies at byte 44 + 2 * 100 = 244. This and the frame count above rely
  // on a 44-byte header with the samples running to the end of the file.
  EXPECT_EQ(wav->Mono[100], int16_t(uint8_t(raw[244]) | uint8_t(raw[245]) << 8) / 32768.0);
  // The peak shows that real sound was decoded: a file read as silence would have the right length
  // and still fail here.
  double peak = 0;
  for (double s : wav->Mono) peak = std::max(peak, std::abs(s));
  EXPECT_GT(peak, 0.1);
  EXPECT_LE(peak, 1.0);
}

TEST(WavWriteTest, HeaderAndSamplesOfEveryWriter) {
  const std::vector<double> samples = {0.5, 2.0, -2.0, 0.99999, -0.5};
  struct Case {
    const char* name;
    // The parameter type also selects the overload: WriteWAVInterleaved exists for double and for
    // float spans, and this pointer takes the double one.
    Status (*write)(const std::filesystem::path&, std::span<const double>, int64_t);
    uint16_t channels;
    std::vector<int16_t> want;
  } cases[] = {
      {"mono", WriteWAVMono, 1, {16383, 32767, -32767, 32766, -16383}},
      {"float",
       WriteWAVFloat,
       2,
       {16383, 16383, 32767, 32767, -32767, -32767, 32766, 32766, -16383, -16383}},
      // Five samples are two frames: the odd last one is dropped.
      {"interleaved", WriteWAVInterleaved, 2, {16383, 32767, -32767, 32766}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir / "out.wav";
    WriteFile(path, std::string(1000, 'x'));  // an existing file is truncated
    ASSERT_TRUE(c.write(path, samples, 24000)) << c.name;
    const std::string file = ReadFile(path);
    const uint32_t dataLen = uint32_t(c.want.size() * 2);
    ASSERT_EQ(file.size(), 44 + dataLen) << c.name;
    const std::string header = "RIFF" + le32(36 + dataLen) + "WAVE" + "fmt " + le32(16) + le16(1) +
                               le16(c.channels) + le32(24000) + le32(24000 * c.channels * 2) +
                               le16(c.channels * 2) + le16(16) + "data" + le32(dataLen);
    EXPECT_EQ(file.substr(0, 44), header) << c.name;
    for (size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(pcmAt(file, i), c.want[i]) << c.name << i;

    auto back = ReadWAV(path);
    ASSERT_TRUE(back) << c.name;
    EXPECT_EQ(back->Mono.size(), c.want.size() / c.channels) << c.name;
    // Stereo is empty for a one-channel file. For two channels it is interleaved in the same order
    // as the expected samples, so one loop serves both layouts.
    const std::vector<double>& decoded = c.channels == 1 ? back->Mono : back->Stereo;
    ASSERT_EQ(decoded.size(), c.want.size()) << c.name;
    for (size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(decoded[i], c.want[i] / 32768.0);
  }
}

// Nine bytes are neither a whole number of frames nor an even length, yet all nine are stored, the
// size field says 9 and no pad byte follows. An empty input gives the bare header, which the
// reader then refuses for having no audio.
TEST(WavWriteTest, PcmBytesAreWrittenUnchanged) {
  TempDir dir;
  const std::vector<uint8_t> pcm = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  ASSERT_TRUE(WriteWAV(dir / "pcm.wav", pcm, 44100));
  const std::string file = ReadFile(dir / "pcm.wav");
  EXPECT_EQ(file.substr(40, 4), le32(9));
  EXPECT_EQ(file.substr(44), std::string("\1\2\3\4\5\6\7\x08\x09"));
  ASSERT_TRUE(WriteWAV(dir / "empty.wav", {}, 44100));
  EXPECT_EQ(ReadFile(dir / "empty.wav").size(), 44u);
  EXPECT_EQ(ReadWAV(dir / "empty.wav").error().text(), "没有音频数据: " + dir / "empty.wav");
}

TEST(WavWriteTest, ErrorsAreReportedAndNoPartialFileIsLeft) {
  TempDir dir;
  const std::vector<double> samples(1000, 0.25);
  auto st = WriteWAVMono(dir / "missing/out.wav", samples, 44100);
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().text().find("missing/out.wav"), std::string::npos);

  // A file-size limit makes the sample write fail halfway. The limit and the ignored signal
  // are put back before the check, so later tests of this binary write files of any size.
  rlimit previous{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  // By default SIGXFSZ ends the process when a write crosses the limit. Ignored, it lets the write
  // fail with an error the writer can report.
  auto previousHandler = signal(SIGXFSZ, SIG_IGN);
  // The soft limit alone is lowered. With the hard limit left as it was, an unprivileged process
  // can raise the soft limit again afterwards. 100 bytes are more than the header and far less
  // than the 2044 the file needs.
  rlimit limit{100, previous.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  st = WriteWAVMono(dir / "big.wav", samples, 44100);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &previous), 0);
  signal(SIGXFSZ, previousHandler);
  ASSERT_FALSE(st);
  EXPECT_FALSE(std::filesystem::exists(dir / "big.wav"));
}

using FloatWriter = Status (*)(const std::filesystem::path&, std::span<const double>, int64_t);
// All writers under one signature, so the tests below can loop over them. The last entry ignores
// the sample values and passes two filler bytes per sample, which gives WriteWAV as much data as
// the mono writer gets.
const struct {
  const char* name;
  FloatWriter write;
} kFloatWriters[] = {
    {"mono", WriteWAVMono},
    {"float", WriteWAVFloat},
    {"interleaved", WriteWAVInterleaved},
    {"pcm", [](const std::filesystem::path& path, std::span<const double> s, int64_t rate) {
       return WriteWAV(path, std::vector<uint8_t>(s.size() * 2, 0x11), rate);
     }}};

TEST(WavWriteTest, AFailedWriteKeepsThePreviousFile) {
  const std::vector<double> samples(1000, 0.25);
  for (const auto& w : kFloatWriters) {
    TempDir dir;
    const std::string path = dir / "keep.wav";
    ASSERT_TRUE(WriteWAVMono(path, std::vector<double>(20, 0.5), 8000));
    // The old file is 44 + 40 = 84 bytes, smaller than any of the replacements, so the size
    // comparison at the end of the loop can tell them apart.
    const std::string before = ReadFile(path);
    // The size limit stays in the child, so later writes of this test are not affected.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child reports through its exit code: 0 for the expected failure, 1 for a success or
    // another error, 2 when the limit could not be set. It leaves with _exit, which skips the
    // destructors and exit handlers it inherited, so the parent's objects and test state are not
    // cleaned up twice.
    if (child == 0) {
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit{200, 200};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
      Status st = w.write(path, samples, 44100);
      _exit(!st && st.error().text().find("file too large") != std::string::npos ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code, so a normal exit is confirmed before the code
    // is read.
    ASSERT_TRUE(WIFEXITED(status)) << w.name;
    EXPECT_EQ(WEXITSTATUS(status), 0) << w.name << ": the write did not fail with EFBIG";
    EXPECT_EQ(ReadFile(path), before) << w.name;
    EXPECT_TRUE(test::TempFilesBeside(path).empty()) << w.name;

    // Without the limit the same write replaces the file.
    ASSERT_TRUE(w.write(path, samples, 44100)) << w.name;
    EXPECT_GT(ReadFile(path).size(), before.size()) << w.name;
    EXPECT_TRUE(test::TempFilesBeside(path).empty()) << w.name;
  }
}

// A new file gets 0666 with the umask bits removed: 022 leaves 0644 and 077 leaves 0600.
TEST(WavWriteTest, NewFilesFollowTheUmaskAndReplacedFilesKeepTheirMode) {
  TempDir dir;
  const std::vector<double> samples(10, 0.1);
  struct Case {
    mode_t umask;
    mode_t want;
  } cases[] = {{022, 0644}, {0, 0666}, {077, 0600}};
  for (const Case& c : cases) {
    for (const auto& w : kFloatWriters) {
      // Writer name and umask make each path unique, so each write creates a file and does not
      // take over the mode of an earlier one.
      const std::string path = dir / (std::string(w.name) + std::to_string(c.umask) + ".wav");
      // The umask belongs to the whole process. It is restored before the assertion, which would
      // otherwise return from the test with the changed value still in force.
      const mode_t old = ::umask(c.umask);
      Status st = w.write(path, samples, 8000);
      ::umask(old);
      ASSERT_TRUE(st) << w.name;
      struct stat info {};
      ASSERT_EQ(::stat(path.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, c.want) << w.name << " umask " << c.umask;
    }
  }
  // A replaced file keeps its mode whatever the umask.
  const std::string kept = dir / "kept.wav";
  WriteFile(kept, "old");
  // 0640 tells the two sources of the mode apart: under the umask 077 set next, a newly created
  // file would be 0600, so 0640 at the end must come from the replaced file.
  ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
  const mode_t old = ::umask(077);
  Status st = WriteWAVMono(kept, samples, 8000);
  ::umask(old);
  ASSERT_TRUE(st);
  struct stat info {};
  ASSERT_EQ(::stat(kept.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// Renaming a temporary file over a device node would turn it into a regular file. The file type
// and the device number are therefore compared before and after, on failure as well as on success.
TEST(WavWriteTest, DevicesAreWrittenInPlace) {
  const std::vector<double> samples(10, 0.1);
  struct Case {
    const char* device;
    const char* error;  // empty when the write succeeds
  } cases[] = {{"/dev/null", ""}, {"/dev/full", "write /dev/full: no space left on device"}};
  for (const Case& c : cases) {
    struct stat before {};
    // A system that lacks the device, or has something else under its name, skips the case.
    if (::stat(c.device, &before) != 0 || !S_ISCHR(before.st_mode)) continue;
    Status st = WriteWAVMono(c.device, samples, 8000);
    if (*c.error) {
      ASSERT_FALSE(st) << c.device;
      EXPECT_EQ(st.error().text(), c.error);
    } else {
      EXPECT_TRUE(st) << c.device << ": " << st.error().text();
    }
    struct stat after {};
    ASSERT_EQ(::stat(c.device, &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode)) << c.device << " was replaced";
    EXPECT_EQ(after.st_rdev, before.st_rdev) << c.device;
    EXPECT_TRUE(test::TempFilesBeside(c.device).empty()) << c.device;
  }
}

// Converting NaN to an integer is undefined in C++, so the result 0 has to come from an explicit
// rule. The second value is -32766.67 before conversion and shows truncation toward zero, where
// rounding would give -32767.
TEST(WavWriteTest, NanSamplesBecomeSilence) {
  EXPECT_EQ(floatToPCM16(std::nan("")), 0);
  EXPECT_EQ(floatToPCM16(-0.99999), -32766);
}

// The peak is 0.2, so the gain is 0.85 / 0.2 = 4.25: 0.1 becomes 0.425, -0.2 becomes -0.85 and
// 0.05 becomes 0.2125. The peak is taken from the absolute value, here of a negative sample.
TEST(PackRenderedAudioTest, NormalisesThePeakAndDuplicatesChannels) {
  auto pcm = PackRenderedAudio(std::vector<double>{0.1, -0.2, 0.05});
  ASSERT_EQ(pcm.size(), 12u);
  auto at = [&](size_t i) { return int16_t(pcm[2 * i] | pcm[2 * i + 1] << 8); };
  EXPECT_EQ(at(0), int16_t(0.425 * 32767));
  EXPECT_EQ(at(1), at(0));
  EXPECT_EQ(at(2), int16_t(-0.85 * 32767));
  EXPECT_EQ(at(3), at(2));
  EXPECT_EQ(at(4), int16_t(0.2125 * 32767));

  // Near silence keeps gain 1 instead of blowing up the noise floor.
  pcm = PackRenderedAudio(std::vector<double>{1e-7, 0});
  // At gain 1 the sample 1e-7 * 32767 is about 0.003 and truncates to 0. Normalised, it would have
  // come out at 0.85 of full scale.
  EXPECT_EQ(pcm, std::vector<uint8_t>(8, 0));
  EXPECT_TRUE(PackRenderedAudio({}).empty());
}

TEST(ResampleTest, LengthsAndValues) {
  std::vector<double> ten(10);
  // Each sample equals its index, so an interpolated output equals the position it was read from:
  // at ratio 0.5, output 5 reads position 2.5 and gives 2.5. Position 9.5 has no right neighbour,
  // hence the repeated 9.
  for (int i = 0; i < 10; ++i) ten[i] = i;
  struct Case {
    double ratio;
    std::vector<double> want;
  } cases[] = {
      {3, {0, 3, 6}},  // 10 / 3 = 3.33
      {4, {0, 4, 8}},  // 2.5 rounds away from zero
      {100, {0}},      // never fewer than one sample
      // Upsampling holds the last sample where there is no right neighbour.
      {0.5, {0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5, 5.5, 6, 6.5, 7, 7.5, 8, 8.5, 9, 9}},
      {0, ten},
      {-1, ten},
      {std::nan(""), ten},
  };
  for (const Case& c : cases) EXPECT_EQ(Resample(ten, c.ratio), c.want) << c.ratio;
  EXPECT_TRUE(Resample({}, 2).empty());
}

// Equal rates or a zero rate return the input. 32000 to 16000 is ratio 2 and takes every second
// sample. One second at 48000 Hz must give exactly 44100 samples, although 48000 / 44100 has no
// exact double.
TEST(ResampleTest, ResampleToUsesTheRateRatio) {
  const std::vector<double> in = {0, 1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(ResampleTo(in, 44100, 44100), in);
  EXPECT_EQ(ResampleTo(in, 0, 44100), in);
  EXPECT_EQ(ResampleTo(in, 44100, 0), in);
  EXPECT_EQ(ResampleTo(in, 32000, 16000), (std::vector<double>{0, 2, 4, 6}));
  EXPECT_EQ(ResampleTo(std::vector<double>(48000), 48000, 44100).size(), 44100u);
}

}  // namespace
}  // namespace tv
