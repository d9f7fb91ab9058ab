/*
 * Blends two voicebanks syllable by syllable into a folder of new WAVs. MorphBank loads both
 * banks, pairs the kana aliases they share, then for each pair writes two high-passed temporary
 * WAVs, has runWorldMorph blend them and stores the result under a name from sanitizeBankName. The
 * temporary paths are shared by the whole loop, so pairs must run one at a time. A syllable that
 * fails is counted and skipped.
 */
#include "banktools/morphbank.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "audio/wav.h"
#include "banktools/highpass.h"
#include "banktools/same_folder.h"
#include "core/atomic_file.h"
#include "core/file_io.h"
#include "core/log.h"
#include "core/process.h"
#include "core/text.h"
#include "render/temp_folder.h"
#include "render/world_bridge.h"
#include "render/world_engine.h"

namespace tv {

namespace {

namespace fs = std::filesystem;

constexpr int kMorphRate = 44100;
// About 46 ms at 44.1 kHz; a pair with a shorter side is counted as failed.
constexpr std::size_t kMinMorphSamples = 2048;

// One syllable to morph.
struct pair {
  std::string alias;
  OtoEntry src;
  OtoEntry donor;
};

// The Unicode Hiragana and Katakana blocks, which lie side by side and include the long-vowel
// mark.
bool isKana(char32_t c) { return c >= 0x3040 && c <= 0x30FF; }

// Deletes the file when the scope ends, whatever happened.
struct RemoveOnExit {
  std::string path;
  ~RemoveOnExit() {
    std::error_code ec;
    // The error_code form does not throw on a failed removal, as a destructor must not, and a file
    // that was never made is no problem.
    fs::remove(path, ec);
  }
};

}  // namespace

std::map<std::string, OtoEntry> bankSampleIndex(const Voicebank& vb) {
  std::map<std::string, OtoEntry> index;
  for (const auto& [key, entry] : vb.Entries) {
    // An alias with a space, such as "a か", joins two sounds and is left out of the pairing.
    if (key.empty() || key.find(' ') != std::string::npos) continue;
    index.emplace(key, entry);
  }
  return index;
}

std::string kanaOf(std::string_view alias) {
  std::string_view trimmed = TrimSpace(alias);
  auto cps = DecodeUtf8(trimmed);
  // One character outside the kana blocks rejects the whole alias: "か" is returned, while "ka" and
  // "かR" give an empty string.
  if (cps.empty() || !std::all_of(cps.begin(), cps.end(), isKana)) return "";
  return std::string(trimmed);
}

// Characters outside the list are dropped, not replaced, which keeps path separators and dots out
// of the file name. If nothing is left the name is "syl".
std::string sanitizeBankName(std::string_view s) {
  std::string out;
  for (char32_t c : DecodeUtf8(s)) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '_' || c == '-' || isKana(c) || (c >= 0x4E00 && c <= 0x9FFF);
    if (keep) out += EncodeUtf8(c);
  }
  return out.empty() ? "syl" : out;
}

Status runWorldMorph(const std::string& pathA, const std::string& pathB, const std::string& outPath,
                     double alpha) {
  if (!WorldReady()) return Error("worldtool 不可用");
  const std::string tool = WorldToolPath();
  // An empty tool path means the morph runs inside this process; otherwise the program is started.
  // Both report failure with the same prefix.
  if (tool.empty()) {
    if (Status st = WorldMorphInProcess(pathA, pathB, outPath, alpha); !st) {
      return Error("worldtool --morph 失败: " + st.error().text() + " ");
    }
  } else {
    auto run = RunProcess({tool, "--morph", pathA, pathB, outPath, fmt::format("{:.4f}", alpha)});
    if (!run) return Error("worldtool --morph 失败: " + run.error().text() + " ");
    if (!run->Succeeded()) {
      return Error("worldtool --morph 失败: " + exitText(*run) + " " + run->err);
    }
  }
  std::error_code ec;
  // A clean exit does not prove that a file was written. The check means something just because
  // the caller removes the previous output first.
  if (!fs::exists(outPath, ec)) return Error("worldtool 没有产出文件");
  return Ok();
}

Result<int> MorphBank(const std::string& srcDir, const std::string& donorDir,
                      const std::string& outDir, double alpha, bool verbose,
                      WorkProgress* progress) {
  // Written as a negation so that NaN is refused as well.
  if (!(alpha >= 0 && alpha <= 1)) return Error("alpha 要在 0..1 之间");
  // Made before the banks are loaded, so a later error can leave an empty folder behind.
  if (Status st = MakeDirs(outDir); !st) return st.error();
  auto src = LoadVoicebank(srcDir);
  if (!src) return Error::Wrap("加载源声库失败: ", src.error());
  auto donor = LoadVoicebank(donorDir);
  if (!donor) return Error::Wrap("加载捐赠声库失败: ", donor.error());
  // The bank read may sit in a subfolder of the one named; writing into either would replace
  // its recordings, character.txt and (through the oto generation) oto.ini.
  for (const std::string& dir : {srcDir, (*src)->Dir}) {
    if (samePath(outDir, dir)) return Error("输出目录不能和源目录相同（会覆盖原始采样）");
  }
  for (const std::string& dir : {donorDir, (*donor)->Dir}) {
    if (samePath(outDir, dir)) return Error("输出目录不能和捐赠声库目录相同（会覆盖原始采样）");
  }
  // The morph writes character.txt and then oto.ini: an existing bank's tuned files would go.
  if (holdsBankFiles(outDir)) return Error("目录里已有别的声库，不覆盖: " + outDir);

  auto src_index = bankSampleIndex(**src);
  auto donor_index = bankSampleIndex(**donor);
  std::vector<pair> pairs;
  for (const auto& [key, entry] : src_index) {
    // Pairs need the exact same kana key in both banks; a romaji "ka" is passed over even when
    // both have it.
    if (kanaOf(key).empty()) continue;
    auto it = donor_index.find(key);
    if (it == donor_index.end()) continue;
    pairs.push_back({key, entry, it->second});
  }
  std::sort(pairs.begin(), pairs.end(),
            [](const pair& a, const pair& b) { return a.alias < b.alias; });
  if (pairs.empty()) return Error("两个声库没有可配对的音节");
  if (verbose) {
    Log("可配对音节: {} 个（源 {} / 捐赠 {}）", pairs.size(), src_index.size(), donor_index.size());
  }

  auto tmp = ProcessTempDir();
  if (!tmp) return tmp.error();
  const std::string path_a = (fs::path(*tmp) / "tv_morphA.wav").string();
  const std::string path_b = (fs::path(*tmp) / "tv_morphB.wav").string();
  const std::string path_o = (fs::path(*tmp) / "tv_morphO.wav").string();
  // Declared before the loop, so the files go whichever way the function is left.
  RemoveOnExit remove_a{path_a}, remove_b{path_b}, remove_o{path_o};

  int done = 0, failed = 0;
  startProgress(progress, pairs.size());
  for (const pair& p : pairs) {
    // Created ahead of the skips below, so a failed syllable also moves the progress on.
    const ProgressStep step(progress);
    std::span<const double> a = (*src)->Sample(p.src);
    std::span<const double> b = (*donor)->Sample(p.donor);
    if (a.size() < kMinMorphSamples || b.size() < kMinMorphSamples) {
      ++failed;
      continue;
    }
    // HighPass works in place and the spans are read-only views of the banks' samples, so it gets
    // copies.
    std::vector<double> copy_a(a.begin(), a.end()), copy_b(b.begin(), b.end());
    HighPass(copy_a, kMorphRate, 90);
    HighPass(copy_b, kMorphRate, 90);
    if (!WriteWAVMono(path_a, copy_a, kMorphRate) || !WriteWAVMono(path_b, copy_b, kMorphRate)) {
      ++failed;
      continue;
    }
    std::error_code ec;
    // Without this, a morph that wrote nothing could pass off the previous syllable's result as
    // its own.
    fs::remove(path_o, ec);
    if (Status st = runWorldMorph(path_a, path_b, path_o, alpha); !st) {
      ++failed;
      if (verbose) Log("  跳过 {}: {}", p.alias, st.error().text());
      continue;
    }
    auto out = ReadWAV(path_o);
    if (!out || out->Mono.empty()) {
      ++failed;
      continue;
    }
    const std::string name = sanitizeBankName(p.alias) + ".wav";
    // The rate is the one read from the morph's output, not assumed to be kMorphRate.
    if (!WriteWAVMono((fs::path(outDir) / name).string(), out->Mono, out->SampleRate)) {
      ++failed;
      continue;
    }
    ++done;
    // Counts successes, so skipped syllables do not bring the next line closer.
    if (verbose && done % 20 == 0) Log("  {}/{}", done, pairs.size());
  }

  std::string name = (*src)->Name.empty() ? "Morph Voice" : (*src)->Name + " + " + (*donor)->Name;
  (void)WriteFileAtomic((fs::path(outDir) / "character.txt").string(),
                        "name=" + name + "\nimage=\nauthor=\nvoice=morph\n");
  if (verbose) Log("变形完成：{} 个（失败 {}）→ {}", done, failed, outDir);
  // Failures in the loop do not become an error: the caller gets the number written, which may be
  // 0.
  return done;
}

}  // namespace tv
