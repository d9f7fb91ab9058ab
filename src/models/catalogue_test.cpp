// The model catalogue: its rows and download addresses, the model folder, and which models
// are found where.
#include "models/catalogue.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "core/settings.h"
#include "support/temp_dir.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

// Sets (or, with nullptr, unsets) an environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  // Both the set and the unset case remember the old value first. It is copied into a string
  // because the pointer from getenv may go stale once setenv changes the variable.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  // An empty old_ means the variable did not exist before, so it is removed again rather than set
  // to an empty string.
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(ModelCatalogueTest, RowsInOrderWithAddressesOnlyWhereTheOwnerIsKnown) {
  Settings s;
  std::vector<ModelEntry> none = ModelCatalogue(s);
  const char* keys[] = {"vad", "demucs", "rmvpe", "sensevoice", "rvc-hubert", "rvc-model"};
  const char* dests[] = {
      "vad/silero_vad.onnx",        "demucs/htdemucs_fp16weights.onnx", "rmvpe.onnx",
      "sensevoice/model.int8.onnx", "rvc/vec-768-layer-12.onnx",        "rvc/voice.onnx"};
  // This has to stop the test on a mismatch, because the loop indexes the six-element keys and
  // dests by row.
  ASSERT_EQ(none.size(), 6u);
  for (size_t i = 0; i < none.size(); ++i) {
    EXPECT_EQ(none[i].Key, keys[i]);
    EXPECT_EQ(none[i].Dest, dests[i]);
    EXPECT_EQ(none[i].URL, "") << keys[i];  // no owner is configured by default
    EXPECT_FALSE(none[i].Critical);
    EXPECT_TRUE(none[i].Path.empty());
  }
  EXPECT_EQ(none[0].Name, "Silero VAD");
  EXPECT_EQ(none[4].Desc, "声音转换 —— HuBERT 内容特征");

  // The host ends in a slash, yet the expected addresses have a single slash before the owner.
  s.ModelHost = "http://127.0.0.1:9/";
  s.OwnerSileroVAD = "snakers";
  s.OwnerOnnxRVC = "rvc-people";
  std::vector<ModelEntry> some = ModelCatalogue(s);
  EXPECT_EQ(
      some[0].URL,
      "http://127.0.0.1:9/snakers/silero-vad/resolve/main/src/silero_vad/data/silero_vad.onnx");
  EXPECT_EQ(some[1].URL, "");  // HTDemucs has no owner yet
  // One owner serves several rows: OwnerOnnxRVC gives both this address and that of row 5, whose
  // remote name woman_1.onnx differs from its local rvc/voice.onnx.
  EXPECT_EQ(some[2].URL, "http://127.0.0.1:9/rvc-people/onnx_rvc/resolve/main/rmvpe.onnx");
  EXPECT_EQ(some[3].URL, "");  // SenseVoice is always placed by hand
  EXPECT_EQ(some[5].URL, "http://127.0.0.1:9/rvc-people/onnx_rvc/resolve/main/woman_1.onnx");
  // The owner is still set here, so an empty host alone is enough to leave the address empty.
  s.ModelHost = "";
  EXPECT_EQ(ModelCatalogue(s)[0].URL, "");
}

TEST(ModelCatalogueTest, ModelDirAndFindModel) {
  test::TempDir dir;
  test::ScopedChdir cd(dir.path());
  {
    ScopedEnv empty("TOLVARINE_MODELS", "");
    EXPECT_EQ(ModelDir(), "models");
  }
  ScopedEnv unset("TOLVARINE_MODELS", nullptr);
  EXPECT_EQ(ModelDir(), "models");
  EXPECT_EQ(findModel("rmvpe.onnx").path, "");

  test::WriteFile("rmvpe.onnx", "working folder copy");
  EXPECT_EQ(findModel("rmvpe.onnx").path, "rmvpe.onnx");
  test::WriteFile("models/rmvpe.onnx", "model folder");
  FoundModel both = findModel("rmvpe.onnx");
  EXPECT_EQ(both.path, "models/rmvpe.onnx");  // the model folder wins
  // "model folder" is 12 bytes and the working folder copy is 19, so the size shows which file was
  // measured.
  EXPECT_EQ(both.size, 12);

  fs::create_directories("models/vad/silero_vad.onnx");  // a folder is no model
  EXPECT_EQ(findModel("vad/silero_vad.onnx").path, "");

  // Shadows the still living unset object; destruction runs in reverse order, so the value from
  // before the test comes back last.
  ScopedEnv other("TOLVARINE_MODELS", "elsewhere");
  EXPECT_EQ(ModelDir(), "elsewhere");
  test::WriteFile("elsewhere/vad/silero_vad.onnx", "vad");
  EXPECT_EQ(findModel("vad/silero_vad.onnx").path, "elsewhere/vad/silero_vad.onnx");
}

TEST(ModelCatalogueTest, ScanFillsPathsAndSizes) {
  test::TempDir dir;
  test::ScopedChdir cd(dir.path());
  ScopedEnv unset("TOLVARINE_MODELS", nullptr);
  ScopedEnv stt("TOLVARINE_STT", nullptr);
  for (const ModelEntry& m : ScanModels()) {
    EXPECT_EQ(m.Path, "") << m.Key;
    EXPECT_EQ(m.Size, 0) << m.Key;
  }
  test::WriteFile("models/vad/silero_vad.onnx", std::string(100, 'v'));
  test::WriteFile("models/rmvpe.onnx", std::string(30, 'r'));
  test::WriteFile("models/sensevoice/model.int8.onnx", std::string(1000, 's'));
  test::WriteFile("models/sensevoice/tokens.txt", std::string(24, 't'));
  test::WriteFile("models/sensevoice/sub/notes.txt", std::string(6, 'n'));
  // A relative link target is resolved from the link's own folder, so this leads to
  // models/sensevoice. The link lies beside that folder, not below it, and adds nothing to its
  // size.
  fs::create_symlink("sensevoice", "models/sv-link");
  std::vector<ModelEntry> found = ScanModels();
  EXPECT_EQ(found[0].Path, "models/vad/silero_vad.onnx");
  EXPECT_EQ(found[0].Size, 100);
  EXPECT_EQ(found[1].Path, "");
  EXPECT_EQ(found[2].Path, "models/rmvpe.onnx");
  EXPECT_EQ(found[2].Size, 30);
  // For this row Path is the folder, not the file named in Dest, so Size adds up 1000 + 24 + 6 =
  // 1030 bytes.
  EXPECT_EQ(found[3].Path, "models/sensevoice");
  EXPECT_EQ(found[3].Size, 1030);              // every regular file below the folder
  EXPECT_EQ(dirSize("models/sv-link"), 1030);  // a link to the folder is followed
  EXPECT_EQ(dirSize("no-such-folder"), 0);
}

}  // namespace
}  // namespace tv
