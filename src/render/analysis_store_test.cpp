// The analysis store through the built-in engine: a later process (an emptied memory cache)
// sings from the stored analysis, exactly as from a new one; an edited sample, a damaged file
// and the size bound each cost a new analysis and nothing else.
#include "render/analysis_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "render/world_engine.h"
#include "support/temp_dir.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

std::vector<double> vowel(double hz, double seconds) {
  std::vector<double> x(static_cast<size_t>(seconds * 44100));
  for (size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / 44100;
    for (int h = 1; h <= 12; ++h) x[i] += 0.3 / h * std::sin(2 * M_PI * hz * h * t);
  }
  return x;
}

class AnalysisStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetAnalysisStoreFolder(folder());
    ClearWorldAnalysisCache();
    ResetAnalysisStoreStats();
  }
  void TearDown() override {
    SetAnalysisStoreFolder("");
    ClearWorldAnalysisCache();
  }
  std::string folder() const { return (tmp_.path() / "cache" / "world").string(); }
  // One note from a fresh process's point of view: nothing in memory.
  std::vector<double> singFresh(const std::vector<double>& smp) {
    ClearWorldAnalysisCache();
    const std::vector<CurvePoint> curve = {{0, 0}, {0.6, 1}};
    auto out = WorldShiftInProcess("a.wav", smp, smp.size(), 330, 0.6, curve, true);
    EXPECT_TRUE(out);
    return out ? *out : std::vector<double>{};
  }
  std::vector<fs::path> files() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(folder())) out.push_back(e.path());
    return out;
  }
  test::TempDir tmp_;
};

TEST_F(AnalysisStoreTest, ALaterProcessSingsFromTheStoredAnalysis) {
  const auto smp = vowel(220, 0.5);
  const std::vector<double> first = singFresh(smp);
  ASSERT_EQ(files().size(), 1u);
  EXPECT_EQ(files()[0].extension(), ".tvns");
  EXPECT_EQ(AnalysisStoreStats().misses, 1u);
  EXPECT_EQ(AnalysisStoreStats().stored, 1u);
  EXPECT_EQ(singFresh(smp), first);
  EXPECT_EQ(AnalysisStoreStats().hits, 1u);
  EXPECT_EQ(AnalysisStoreStats().stored, 1u);

  // An edited recording is a new analysis, in a file of its own.
  auto edited = smp;
  edited[1000] *= 0.5;
  singFresh(edited);
  EXPECT_EQ(AnalysisStoreStats().misses, 2u);
  EXPECT_EQ(files().size(), 2u);
}

TEST_F(AnalysisStoreTest, ADamagedFileIsAnalysedAgainAndRewritten) {
  const auto smp = vowel(220, 0.5);
  const std::vector<double> first = singFresh(smp);
  const fs::path file = files().at(0);
  const std::string good = test::ReadFile(file);
  for (const std::string& damage :
       {good.substr(0, good.size() / 2), std::string("not an analysis"), std::string()}) {
    test::WriteFile(file, damage);
    const AnalysisStoreCounts before = AnalysisStoreStats();
    EXPECT_EQ(singFresh(smp), first);
    EXPECT_EQ(AnalysisStoreStats().rejected, before.rejected + 1);
    EXPECT_EQ(AnalysisStoreStats().stored, before.stored + 1);
    EXPECT_EQ(test::ReadFile(file), good);
  }
  // A folder in place of the file is no analysis either, and is left alone.
  fs::remove(file);
  fs::create_directory(file);
  EXPECT_EQ(singFresh(smp), first);
  EXPECT_TRUE(fs::is_directory(file));
}

TEST_F(AnalysisStoreTest, TheFolderStaysWithinItsBound) {
  singFresh(vowel(200, 0.4));
  const uint64_t one = fs::file_size(files().at(0));
  SetAnalysisStoreFolder(folder(), one * 3);
  for (double hz : {210, 220, 230, 240, 250}) singFresh(vowel(hz, 0.4));
  uint64_t total = 0;
  for (const fs::path& f : files()) total += fs::file_size(f);
  EXPECT_LE(total, one * 3);
  EXPECT_GE(files().size(), 1u);
  // The newest analysis is kept.
  const AnalysisStoreCounts before = AnalysisStoreStats();
  singFresh(vowel(250, 0.4));
  EXPECT_EQ(AnalysisStoreStats().hits, before.hits + 1);
}

TEST_F(AnalysisStoreTest, OffWritesNothing) {
  SetAnalysisStoreFolder("");
  singFresh(vowel(220, 0.3));
  EXPECT_FALSE(fs::exists(folder()));
  EXPECT_EQ(AnalysisStoreStats().misses, 0u);
}

}  // namespace
}  // namespace tv
