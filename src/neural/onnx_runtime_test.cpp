/*
 * Checks the library search order and the rule that initialisation happens once. The search tests
 * work on dummy files, since FindONNXRuntime does not open what it finds. They change the
 * environment variable and the working folder, which are shared by the whole process, and the
 * failing InitONNX tests run in a fresh process so that their remembered error does not reach
 * other tests.
 */
#include "neural/onnx_runtime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "neural/onnx_model.h"
#include "support/fresh_process.h"
#include "support/temp_dir.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

// Taken from the source tree, so the real library has to be present in its runtime folder.
std::string realRuntime() { return (test::SourceDir() / "runtime" / kONNXRuntimeFile).string(); }

TEST(FindONNXRuntime, FolderInVariableIsSkippedForWorkingFolderFile) {
  test::TempDir dir;
  fs::create_directories(dir.path() / "libfolder");
  test::WriteFile(dir.path() / kONNXRuntimeFile, "x");
  test::ScopedChdir cd(dir.path());
  // The first candidate exists but is a folder, so the search must move on to the file in the
  // working folder.
  setenv("TOLVARINE_ORT", (dir.path() / "libfolder").c_str(), 1);
  EXPECT_EQ(FindONNXRuntime(), fs::absolute(kONNXRuntimeFile).string());
}

// Files appear from the lowest priority to the highest, so each new one has to win over those
// already there.
TEST(FindONNXRuntime, CandidatesInOrder) {
  test::TempDir dir;
  test::ScopedChdir cd(dir.path());
  unsetenv("TOLVARINE_ORT");
  EXPECT_EQ(FindONNXRuntime(), "");
  test::WriteFile(dir.path() / "runtime" / kONNXRuntimeFile, "x");
  // Expected paths start from current_path, as absolute does, so a temporary folder reached
  // through a symlink still compares equal.
  EXPECT_EQ(FindONNXRuntime(), (fs::current_path() / "runtime" / kONNXRuntimeFile).string());
  test::WriteFile(dir.path() / kONNXRuntimeFile, "x");
  EXPECT_EQ(FindONNXRuntime(), (fs::current_path() / kONNXRuntimeFile).string());
  test::WriteFile(dir.path() / "elsewhere.so", "x");
  setenv("TOLVARINE_ORT", "elsewhere.so", 1);
  EXPECT_EQ(FindONNXRuntime(), (fs::current_path() / "elsewhere.so").string());
  setenv("TOLVARINE_ORT", "", 1);  // empty candidates are skipped
  EXPECT_EQ(FindONNXRuntime(), (fs::current_path() / kONNXRuntimeFile).string());
}

// The library is looked for once per process: these tests start from a process that has not
// looked yet.
TEST(InitONNX, NoLibraryIsRememberedAndLoadDoesNotTouchThePath) {
  test::InFreshProcess([] {
    test::TempDir dir;
    test::ScopedChdir cd(dir.path());
    unsetenv("TOLVARINE_ORT");
    Status first = InitONNX();
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().text(), "找不到 onnxruntime.dll");
    // A library appearing later does not count: the outcome is never retried.
    setenv("TOLVARINE_ORT", realRuntime().c_str(), 1);
    // Both the runtime and the model are missing here; the runtime's error must be the one
    // reported.
    auto model = LoadONNX("x", "no/such/model.onnx", {}, {});
    ASSERT_FALSE(model);
    EXPECT_EQ(model.error().text(), "找不到 onnxruntime.dll");
    EXPECT_EQ(ONNXRuntimePath(), "");
  });
}

TEST(InitONNX, UnusableLibraryWrapsTheCause) {
  test::InFreshProcess([] {
    test::TempDir dir;
    test::WriteFile(dir.path() / "fake.so", "not a shared library");
    setenv("TOLVARINE_ORT", (dir.path() / "fake.so").c_str(), 1);
    // The second round must return the same kind of wrapped error from the remembered outcome.
    for (int i = 0; i < 2; ++i) {
      Status s = InitONNX();
      ASSERT_FALSE(s);
      EXPECT_TRUE(s.error().text().starts_with("ONNX Runtime 初始化失败: ")) << s.error().text();
      EXPECT_GT(s.error().text().size(), std::string("ONNX Runtime 初始化失败: ").size());
    }
    // The path is recorded before loading, so it is set although the library was refused.
    EXPECT_EQ(ONNXRuntimePath(), (dir.path() / "fake.so").string());
  });
}

TEST(InitONNX, RealLibraryIsReady) {
  setenv("TOLVARINE_ORT", realRuntime().c_str(), 1);
  ASSERT_TRUE(InitONNX());
  // A repeated call returns the remembered success.
  EXPECT_TRUE(InitONNX());
  EXPECT_EQ(ONNXRuntimePath(), fs::absolute(realRuntime()).string());
}

}  // namespace
}  // namespace tv
