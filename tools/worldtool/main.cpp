// worldtool: formant-preserving pitch shift and time stretch of one WAV, or a morph of two.
//   worldtool IN OUT HZ SEC 0 CURVEFILE [fast]
//   worldtool --morph A B OUT ALPHA
// Errors go to standard error with exit status 1; nothing is written then.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "audio/wav.h"
#include "core/error.h"
#include "core/file_io.h"
#include "world/curve_file.h"
#include "world/morph.h"
#include "world/note_render.h"

namespace {

constexpr const char* kUsage =
    "用法: worldtool IN OUT HZ SEC 0 CURVEFILE [fast]\n"
    "      worldtool --morph A B OUT ALPHA\n";

// Accepts a number only if it fills the whole argument: "+2.5" gives 2.5 once the plus sign, which
// from_chars rejects, is dropped, while "2.5x" fails because parsing stops before the x.
// from_chars also reads "inf" and "nan", hence the finite check.
bool ParseNumber(std::string_view s, double& value) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return ec == std::errc() && ptr == s.data() + s.size() && std::isfinite(value);
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "worldtool: %s\n", message.c_str());
  return 1;
}

// Both modes load their audio here, so the renderers get at least one sample, and the rate limit
// keeps the callers' casts to int in range.
tv::Result<tv::WavData> ReadInput(const std::string& path) {
  auto wav = tv::ReadWAV(path);
  if (!wav) return wav.error();
  if (wav->Mono.empty()) return tv::Error("音频为空: " + path);
  if (wav->SampleRate > 384000) return tv::Error("不支持的采样率: " + path);
  return wav;
}

// Expects the six or seven arguments that main has counted, and indexes them without checking
// again. Writing comes last, so an error in parsing, reading or rendering returns before the
// output path is touched.
int RunShift(const std::vector<std::string>& args) {
  double hz = 0, sec = 0, fixed = 0;
  if (!ParseNumber(args[2], hz)) return Fail("HZ 不是数字: " + args[2]);
  if (!ParseNumber(args[3], sec)) return Fail("SEC 不是数字: " + args[3]);
  if (!ParseNumber(args[4], fixed)) return Fail("第五个参数不是数字: " + args[4]);
  bool fast = false;
  if (args.size() == 7) {
    if (args[6] != "fast") return Fail("未知选项: " + args[6]);
    fast = true;
  }
  std::vector<tv::CurvePoint> curve;
  // An empty CURVEFILE argument means no curve: nothing is read and RenderNote gets an empty list.
  if (!args[5].empty()) {
    auto text = tv::ReadFileBytes(args[5], tv::kBankTextFileLimit);
    if (!text) return Fail(text.error().text());
    auto parsed = tv::world::ParseCurveFile(*text);
    if (!parsed) return Fail(parsed.error().text());
    curve = std::move(*parsed);
  }
  auto wav = ReadInput(args[0]);
  if (!wav) return Fail(wav.error().text());
  int fs = static_cast<int>(wav->SampleRate);
  auto out = tv::world::RenderNote(wav->Mono, fs, hz, sec, curve, fast);
  if (!out) return Fail(out.error().text());
  if (auto st = tv::WriteWAVMono(args[1], *out, fs); !st) return Fail(st.error().text());
  return 0;
}

int RunMorph(const std::vector<std::string>& args) {
  double alpha = 0;
  if (!ParseNumber(args[3], alpha)) return Fail("ALPHA 不是数字: " + args[3]);
  // Both ends are allowed. NaN would slip through these comparisons, but ParseNumber has already
  // refused it.
  if (alpha < 0 || alpha > 1) return Fail("alpha 要在 0..1 之间");
  auto a = ReadInput(args[0]);
  if (!a) return Fail(a.error().text());
  auto b = ReadInput(args[1]);
  if (!b) return Fail(b.error().text());
  int fs = static_cast<int>(a->SampleRate);
  // Morph takes a single rate, so B is brought to A's: with A at 44100 and B at 48000, B is
  // resampled to 44100 and the result is written at 44100.
  std::vector<double> other = tv::ResampleTo(b->Mono, b->SampleRate, a->SampleRate);
  auto out = tv::world::Morph(a->Mono, other, fs, alpha);
  if (!out) return Fail(out.error().text());
  if (auto st = tv::WriteWAVMono(args[2], *out, fs); !st) return Fail(st.error().text());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--morph") {
    // Five counts the flag itself plus A, B, OUT and ALPHA.
    if (args.size() != 5) return Fail(std::string("参数个数不对\n") + kUsage);
    // The flag is dropped, so RunMorph finds A at index 0 and ALPHA at index 3.
    return RunMorph({args.begin() + 1, args.end()});
  }
  if (args.size() != 6 && args.size() != 7) return Fail(std::string("参数个数不对\n") + kUsage);
  return RunShift(args);
}
