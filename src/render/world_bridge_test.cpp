#include "render/world_bridge.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include "audio/wav.h"
#include "core/text.h"
#include "render/world_engine.h"
#include "support/temp_dir.h"

namespace tv {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::ScopedChdir;
using test::TempDir;
using test::WriteFile;

// A stand-in for the vocoder tool (the real one is a separate program): it logs its
// arguments one run per line, keeps a copy of the curve file, and then runs `body`.
void installFakeTool(const fs::path& dir, const std::string& body) {
  std::string log = (dir / "args.log").string();
  std::string script =
      "#!/bin/sh\n"
      "printf '%s|%s|%s|%s|%s|%s|%s|%s\\n' \"$#\" \"$1\" \"$2\" \"$3\" \"$4\" "
      "\"$5\" \"$6\" \"$7\" >> '" +
      log +
      "'\n"
      "[ -n \"$6\" ] && cp \"$6\" '" +
      (dir / "curve.copy").string() + "'\n" + body + "\n";
  WriteFile(dir / "resamplers" / "worldtool", script);
  fs::permissions(dir / "resamplers" / "worldtool", fs::perms(0755));
}

std::vector<std::vector<std::string>> runsLogged(const fs::path& dir) {
  std::vector<std::vector<std::string>> runs;
  std::istringstream lines(ReadFile(dir / "args.log"));
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string f; std::getline(parts, f, '|');) fields.push_back(f);
    fields.resize(8);
    runs.push_back(fields);
  }
  return runs;
}

std::vector<double> tone(size_t n) {
  std::vector<double> x(n);
  for (size_t i = 0; i < n; ++i) x[i] = 0.5 * std::sin(i * 0.05);
  return x;
}

class WorldBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearWorldCache();
    qualityForced() = false;
    unsetenv("TOLVARINE_NO_FAST");
    unsetenv("TOLVARINE_WORLD");
  }
  TempDir tmp;
  ScopedChdir cd{tmp.path()};
};

TEST_F(WorldBridgeTest, ForcedOffAndShortSamples) {
  installFakeTool(tmp.path(), "cp \"$1\" \"$2\"");
  setenv("TOLVARINE_WORLD", "off", 1);
  FindWorldTool();
  EXPECT_FALSE(WorldReady());
  auto r = WorldShiftCurve(tone(2000), 440, 1, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "worldtool 不可用");
  unsetenv("TOLVARINE_WORLD");

  FindWorldTool();
  EXPECT_TRUE(WorldReady());
  EXPECT_EQ(WorldToolPath(), (tmp.path() / "resamplers" / "worldtool").string());
  r = WorldShiftCurve(tone(1023), 440, 1, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "采样太短");
  EXPECT_FALSE(fs::exists(tmp.path() / "args.log"));  // the tool never started
}

TEST_F(WorldBridgeTest, RunsTheToolThroughPrivateTemporaryFiles) {
  installFakeTool(tmp.path(), "cp \"$1\" \"$2\"");
  FindWorldTool();
  std::vector<double> in = tone(4000);

  // A flat note: no curve file, fast mode on by default.
  auto flat = WorldShiftCurve(in, 261.6256, 0.5, {});
  ASSERT_TRUE(flat) << flat.error().text();
  ASSERT_EQ(flat->size(), in.size());
  for (size_t i = 0; i < in.size(); ++i) ASSERT_NEAR((*flat)[i], in[i], 2.0 / 32767);

  // The part of a sample a note sings reaches the tool cut, with its end faded out.
  auto part = WorldShiftCurveCached("part.wav", in, 3000, 261.6256, 0.5, {});
  ASSERT_TRUE(part) << part.error().text();
  ASSERT_EQ((*part)->size(), 3000u);
  EXPECT_NEAR((**part)[1000], in[1000], 2.0 / 32767);
  EXPECT_NEAR((**part)[2999], 0, 2.0 / 32767);
  ClearWorldCache();

  // A bent note writes its curve file for the tool.
  const CurvePoint bend[] = {{0, 0}, {0.5, 1.25}};
  ASSERT_TRUE(WorldShiftCurve(in, 440, 1.23456, bend));
  EXPECT_EQ(ReadFile(tmp.path() / "curve.copy"), "0.0000 0.0000\n0.5000 1.2500\n");

  setenv("TOLVARINE_NO_FAST", "1", 1);
  ASSERT_TRUE(WorldShiftCurve(in, 440, 1, {}));
  unsetenv("TOLVARINE_NO_FAST");
  qualityForced() = true;
  ASSERT_TRUE(WorldShiftCurve(in, 440, 1, {}));

  auto runs = runsLogged(tmp.path());
  runs.erase(runs.begin() + 1);  // the cut part's run
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0][0], "7");
  EXPECT_EQ((std::vector<std::string>(runs[0].begin() + 3, runs[0].end())),
            (std::vector<std::string>{"261.63", "0.5000", "0", "", "fast"}));
  EXPECT_EQ(runs[1][3], "440.00");
  EXPECT_EQ(runs[1][4], "1.2346");
  EXPECT_TRUE(HasSuffix(runs[1][6], "_curve.txt"));
  EXPECT_EQ(runs[2][0], "6");  // no "fast" with TOLVARINE_NO_FAST
  EXPECT_EQ(runs[3][0], "6");  // nor during a full-quality render

  std::set<std::string> names;
  for (const auto& run : runs) {
    for (const std::string& path : {run[1], run[2], run[6]}) {
      if (path.empty()) continue;
      names.insert(path);
      EXPECT_FALSE(fs::exists(path)) << path << " outlived its run";
      fs::path folder = fs::path(path).parent_path();
      EXPECT_NE(folder, fs::temp_directory_path());
      EXPECT_TRUE(HasPrefix(folder.filename().string(), "tolvarine-")) << path;
    }
  }
  EXPECT_EQ(names.size(), 9u);  // every run has names of its own
}

TEST_F(WorldBridgeTest, ToolFailuresAndOtherOutputRates) {
  installFakeTool(tmp.path(), "echo boom >&2; exit 3");
  FindWorldTool();
  auto failed = WorldShiftCurveCached("a.wav", tone(2000), 2000, 440, 1, {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "worldtool 失败: exit status 3 boom\n");
  EXPECT_EQ(WorldCacheStats().entries, 0u);  // failures are not cached

  installFakeTool(tmp.path(), "exit 0");  // writes no output
  auto missing = WorldShiftCurve(tone(2000), 440, 1, {});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().text().find("out.wav"), std::string::npos);

  std::vector<double> second(48000, 0.25);
  ASSERT_TRUE(WriteWAVMono(tmp.path() / "out48.wav", second, 48000));
  installFakeTool(tmp.path(), "cp '" + (tmp.path() / "out48.wav").string() + "' \"$2\"");
  auto resampled = WorldShiftCurve(tone(2000), 440, 1, {});
  ASSERT_TRUE(resampled) << resampled.error().text();
  EXPECT_NEAR(static_cast<double>(resampled->size()), 44100, 2);
}

TEST_F(WorldBridgeTest, CacheKeysCountsAndWipe) {
  EXPECT_EQ(curveHash({}), 0u);
  const CurvePoint bend[] = {{0, 0}, {0.5, -1.25}};
  EXPECT_EQ(worldCacheKey("a.wav", 22050, 261.63, 0.5, {}), "a.wav|22050|261.6|0.500|0|q=false");
  uint64_t h = 14695981039346656037ULL;
  for (int64_t v : {int64_t{0}, int64_t{0}, int64_t{500}, int64_t{-1250}}) {
    h = (h ^ static_cast<uint64_t>(v)) * 1099511628211ULL;
  }
  EXPECT_EQ(curveHash(bend), h);

  installFakeTool(tmp.path(), "cp \"$1\" \"$2\"");
  FindWorldTool();
  std::vector<double> in = tone(2000);
  auto first = WorldShiftCurveCached("a.wav", in, in.size(), 440, 1, bend);
  auto again = WorldShiftCurveCached("a.wav", in, in.size(), 440, 1, bend);
  ASSERT_TRUE(first && again);
  EXPECT_EQ(first->get(), again->get());  // the same shared samples
  qualityForced() = true;
  ASSERT_TRUE(
      WorldShiftCurveCached("a.wav", in, in.size(), 440, 1, bend));  // quality is in the key
  qualityForced() = false;
  WorldCacheCounts c = WorldCacheStats();
  EXPECT_EQ(c.hits, 1u);
  EXPECT_EQ(c.misses, 2u);
  EXPECT_EQ(c.entries, 2u);
  EXPECT_EQ(runsLogged(tmp.path()).size(), 2u);

  for (int i = 0; i < 254; ++i)
    ASSERT_TRUE(WorldShiftCurveCached("b.wav", in, in.size(), 100 + i, 1, {}));
  EXPECT_EQ(WorldCacheStats().entries, 256u);
  ASSERT_TRUE(WorldShiftCurveCached("c.wav", in, in.size(), 440, 1, {}));  // the 257th key
  EXPECT_EQ(WorldCacheStats().entries, 1u);

  // Long notes fill the cache by size first: the seventh 30 s output (10.6 MB each) passes
  // 64 MB, and the next store empties the cache.
  ClearWorldCache();
  ASSERT_TRUE(WriteWAVMono(tmp.path() / "long.wav", std::vector<double>(30 * 44100, 0.1), 44100));
  installFakeTool(tmp.path(), "cp '" + (tmp.path() / "long.wav").string() + "' \"$2\"");
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(WorldShiftCurveCached("d.wav", in, in.size(), 100 + i, 30, {}));
  EXPECT_EQ(WorldCacheStats().entries, 7u);
  ASSERT_TRUE(WorldShiftCurveCached("d.wav", in, in.size(), 300, 30, {}));
  EXPECT_EQ(WorldCacheStats().entries, 1u);

  ClearWorldCache();
  c = WorldCacheStats();
  EXPECT_EQ(c.hits + c.misses + c.entries, 0u);
}

// Without an external tool the built-in engine sings in process: the same samples as
// worldtool, and one analysis per sample however many pitches it is sung at.
TEST_F(WorldBridgeTest, BuiltInEngineAnalysesEachSampleOnce) {
  FindWorldTool();
  ASSERT_TRUE(WorldReady());
  EXPECT_EQ(WorldToolPath(), "");
  std::vector<double> in = tone(20000);
  const CurvePoint bend[] = {{0, -1}, {0.3, 1}};
  for (int i = 0; i < 5; ++i) {
    auto r = WorldShiftCurveCached("ka.wav", in, in.size(), 200 + 20 * i, 0.6, bend);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_NEAR(static_cast<double>((*r)->size()) / 44100, 0.6, 0.006);
  }
  WorldAnalysisCounts a = WorldAnalysisCacheStats();
  EXPECT_EQ(a.misses, 1u);
  EXPECT_EQ(a.hits, 4u);
  EXPECT_EQ(WorldCacheStats().misses, 5u);

  // New content under the same key, and the fast mode, are analyses of their own.
  std::vector<double> other = tone(20000);
  other[100] += 0.01;
  ASSERT_TRUE(WorldShiftCurve(other, 220, 0.6, {}));
  qualityForced() = true;  // no fast mode
  ASSERT_TRUE(WorldShiftCurve(in, 220, 0.6, {}));
  EXPECT_EQ(WorldAnalysisCacheStats().misses, 3u);

  // The 65th distinct sample lands in an emptied analysis cache (three are in it already).
  for (int i = 0; i < 61; ++i) {
    std::vector<double> s = tone(1200);
    s[0] = i * 1e-3;
    ASSERT_TRUE(WorldShiftCurve(s, 220, 0.1, {}));
  }
  EXPECT_EQ(WorldAnalysisCacheStats().entries, 64u);
  std::vector<double> last = tone(1200);
  last[0] = 0.5;
  ASSERT_TRUE(WorldShiftCurve(last, 220, 0.1, {}));
  EXPECT_EQ(WorldAnalysisCacheStats().entries, 1u);

  auto bad = WorldShiftCurve(in, 0, 0.6, {});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(HasPrefix(bad.error().text(), "worldtool 失败: ")) << bad.error().text();
  ClearWorldCache();
  EXPECT_EQ(WorldAnalysisCacheStats().entries, 0u);
}

// Render workers run the tool side by side: every run gets its own temporary names and the
// counters add up.
TEST_F(WorldBridgeTest, ConcurrentWorkers) {
  installFakeTool(tmp.path(), "cp \"$1\" \"$2\"");
  FindWorldTool();
  std::vector<double> in = tone(2000);
  constexpr int kWorkers = 8;
  std::vector<std::thread> workers;
  std::atomic<int> ok{0};
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      for (int round = 0; round < 2; ++round) {
        if (WorldShiftCurveCached("s.wav", in, in.size(), 200 + w, 1, {})) ++ok;
      }
    });
  }
  for (auto& t : workers) t.join();
  EXPECT_EQ(ok.load(), 2 * kWorkers);
  WorldCacheCounts c = WorldCacheStats();
  EXPECT_EQ(c.hits + c.misses, 2u * kWorkers);
  EXPECT_EQ(c.entries, static_cast<uint64_t>(kWorkers));
  std::set<std::string> inputs;
  auto runs = runsLogged(tmp.path());
  for (const auto& run : runs) inputs.insert(run[1]);
  EXPECT_EQ(inputs.size(), runs.size());
  EXPECT_GE(runs.size(), static_cast<size_t>(kWorkers));
}

}  // namespace
}  // namespace tv
