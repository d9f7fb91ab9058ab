/*
 * Runs ONNXModel against a small model with int32, bool, int64 and float ports, and checks
 * loading, port listing, running and closing. loadTypes and typeInputs supply a valid starting
 * point, and the error cases each change one thing in it. The tests need a working runtime
 * library, because LoadONNX starts the runtime before it looks at a model.
 */
#include "neural/onnx_model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "neural/onnx_runtime.h"
#include "support/temp_dir.h"

namespace tv {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

const std::string kModels = TV_BINARY_DIR "/test-models/neural_basics";

// Run pairs tensors with these names by position, so typeInputs and the output vectors below must
// keep this order.
Result<ONNXModel> loadTypes() {
  return LoadONNX("types", kModels + "/types.onnx", {"x", "m", "s", "f"},
                  {"y", "nm", "s_out", "f2"});
}

// Built anew for each run, in the order x, m, s, f. The empty shape of s makes it a scalar, which
// still holds one value.
std::vector<Tensor> typeInputs() {
  std::vector<Tensor> in;
  in.push_back(Tensor::Int32s({4}, {1, 2, 3, 4}));
  in.push_back(Tensor::Bools({4}, {1, 0, 1, 0}));
  in.push_back(Tensor::Int64s({}, {42}));
  in.push_back(Tensor::Floats({4}, {0.5f, 1, 1.5f, 2}));
  return in;
}

// Mixes both kinds of output in one run: tensors that bring their own memory and empty ones that
// adopt what the runtime allocated.
TEST(ONNXModel, RunsEveryElementTypeWithPreShapedAndRuntimeOutputs) {
  auto model = loadTypes();
  ASSERT_TRUE(model) << model.error().text();
  EXPECT_EQ(model->Name, "types");
  EXPECT_TRUE(fs::path(model->Path).is_absolute());
  auto in = typeInputs();
  // y and f2 pre-shaped, nm and s_out allocated by the runtime.
  std::vector<Tensor> out;
  out.push_back(Tensor::Zeros(TensorType::Int32, {4}));
  out.emplace_back();
  out.emplace_back();
  // The view writes straight into this vector, so it has to outlive the run; the result is then
  // read from f2 and not from out[3].
  std::vector<float> f2(4);
  out.push_back(Tensor::ViewFloats({4}, f2));
  ASSERT_TRUE(model->Run(in, out));
  // Equals x plus m element by element: 1+1, 2+0, 3+1, 4+0.
  EXPECT_THAT(out[0].int32s(), ElementsAre(2, 2, 4, 4));
  EXPECT_EQ(out[1].type(), TensorType::Bool);
  EXPECT_THAT(out[1].shape(), ElementsAre(4));
  // The inverse of m, which was 1, 0, 1, 0.
  EXPECT_THAT(out[1].bools(), ElementsAre(0, 1, 0, 1));
  EXPECT_TRUE(out[2].shape().empty());
  EXPECT_THAT(out[2].int64s(), ElementsAre(42));
  EXPECT_THAT(f2, ElementsAre(1, 2, 3, 4));
  EXPECT_TRUE(out[1].floats().empty());  // wrong type reads as nothing
  // The same session serves a second run with fresh tensors.
  auto in2 = typeInputs();
  // All four outputs start empty this time, so the float result also comes from the runtime's
  // memory.
  std::vector<Tensor> out2(4);
  ASSERT_TRUE(model->Run(in2, out2));
  EXPECT_THAT(out2[3].floats(), ElementsAre(1, 2, 3, 4));
}

// The ports as the file declares them, whatever names the owner opened it with.
TEST(ONNXModel, PortsAreReadFromTheSession) {
  // Empty name lists load without complaint, which shows that Ports asks the session and not
  // InputNames or OutputNames.
  auto model = LoadONNX("types", kModels + "/types.onnx", {}, {});
  ASSERT_TRUE(model) << model.error().text();
  auto ports = model->Ports();
  ASSERT_TRUE(ports) << ports.error().text();
  std::vector<std::pair<std::string, int>> in, out;
  for (const ModelPort& p : ports->Inputs) in.emplace_back(p.Name, p.ElementType);
  for (const ModelPort& p : ports->Outputs) out.emplace_back(p.Name, p.ElementType);
  using P = std::pair<std::string, int>;
  // ElementsAre also checks the order. The numbers match the tensors in typeInputs: 6 for int32, 9
  // for bool, 7 for int64 and 1 for float.
  EXPECT_THAT(in, ElementsAre(P{"x", 6}, P{"m", 9}, P{"s", 7}, P{"f", 1}));
  EXPECT_THAT(out, ElementsAre(P{"y", 6}, P{"nm", 9}, P{"s_out", 7}, P{"f2", 1}));
  model->Close();
  // A closed model gives an error here instead of passing a null session to the runtime.
  EXPECT_FALSE(model->Ports());
}

TEST(ONNXModel, RunErrors) {
  auto model = loadTypes();
  ASSERT_TRUE(model);
  struct Case {
    const char* what;
    // Receives valid inputs and four empty outputs and spoils one of them. The wrong count and the
    // empty slot are caught by Run itself, before the runtime is called.
    std::function<void(std::vector<Tensor>&, std::vector<Tensor>&)> change;
    const char* expect;
  } cases[] = {
      {"wrong element type",
       [](auto& in, auto&) {
         in[0] = Tensor::Int64s({4}, {1, 2, 3, 4});
       },
       "data type"},
      {"data shorter than shape",
       [](auto& in, auto&) {
         in[3] = Tensor::Floats({5}, {1, 2});
       },
       "张量 f"},
      {"pre-shaped output of the wrong size",
       [](auto&, auto& out) { out[0] = Tensor::Zeros(TensorType::Int32, {3}); }, "shape"},
      {"missing input", [](auto& in, auto&) { in.pop_back(); }, "需要 4 个输入"},
      {"empty input slot", [](auto& in, auto&) { in[1] = Tensor(); }, "输入 m 没有数据"},
      {"negative dimension",
       [](auto& in, auto&) { in[3] = Tensor::Zeros(TensorType::Float, {-4}); }, "张量 f"},
  };
  for (const Case& c : cases) {
    auto in = typeInputs();
    std::vector<Tensor> out(4);
    c.change(in, out);
    Status s = model->Run(in, out);
    // Has to stop the test on success, since the next line reads the error.
    ASSERT_FALSE(s) << c.what;
    EXPECT_THAT(s.error().text(), HasSubstr(c.expect)) << c.what;
  }
}

TEST(ONNXModel, CloseIsIdempotentAndStopsRuns) {
  // Closing a model that never had a session must do nothing, twice over.
  ONNXModel never;
  never.Close();
  never.Close();
  auto model = loadTypes();
  ASSERT_TRUE(model);
  EXPECT_TRUE(model->loaded());
  model->Close();
  model->Close();
  EXPECT_FALSE(model->loaded());
  auto in = typeInputs();
  std::vector<Tensor> out(4);
  // The inputs are valid and the counts match, so the closed session is the only reason to fail.
  EXPECT_FALSE(model->Run(in, out));
}

TEST(LoadONNX, MissingFileReportsTheAbsolutePath) {
  // The relative path must come back absolute, and the label is not part of this message.
  auto model = LoadONNX("acoustic", "no/such.onnx", {}, {});
  ASSERT_FALSE(model);
  EXPECT_EQ(model.error().text(), "模型不存在: " + fs::absolute("no/such.onnx").string());
}

TEST(LoadONNX, RefusedFileNamesTheLabel) {
  test::TempDir dir;
  test::WriteFile(dir.path() / "junk.onnx", "this is not a model");
  auto model = LoadONNX("vocoder", dir / "junk.onnx", {}, {});
  ASSERT_FALSE(model);
  // Only the prefix is fixed, because the rest is the runtime's own wording. The size check below
  // makes sure that some cause follows it.
  EXPECT_TRUE(model.error().text().starts_with("加载 vocoder 失败: ")) << model.error().text();
  EXPECT_GT(model.error().text().size(), std::string("加载 vocoder 失败: ").size());
}

}  // namespace
}  // namespace tv
