// One opened model: an inference session plus the input and output names its owner runs it
// with. Every engine holds its models as ONNXModel values; a run passes exactly the declared
// inputs, in order, and asks for exactly the declared outputs. The model has no lock: its
// owner serialises runs.
#pragma once

#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/error.h"
#include "neural/ort_api.h"
#include "neural/tensor.h"

namespace tv {

// One input or output as the model file declares it.
struct ModelPort {
  std::string Name;
  int ElementType = 0;  // the runtime's element type number (1 float, 7 int64, 9 bool, …);
                        // 0 for an input that is not a tensor
};

struct ModelPorts {
  std::vector<ModelPort> Inputs;
  std::vector<ModelPort> Outputs;
};

class ONNXModel {
 public:
  ONNXModel() = default;
  ONNXModel(ONNXModel&&) noexcept = default;
  ONNXModel& operator=(ONNXModel&&) noexcept = default;
  ~ONNXModel() = default;

  std::string Name;  // caller's label, used in load errors ("acoustic", "rmvpe", …)
  std::string Path;  // absolute path of the .onnx file
  std::vector<std::string> InputNames;
  std::vector<std::string> OutputNames;

  // Runs the session. inputs follow InputNames, outputs follow OutputNames; an output is a
  // pre-shaped tensor the run writes into, or an empty Tensor that receives the runtime's
  // own allocation. Fails with the runtime's message (or ours for a count/shape mismatch).
  Status Run(std::span<Tensor> inputs, std::span<Tensor> outputs);

  // Time spent inside the runtime's run calls of this model so far (for benchmarks that
  // separate model time from the work around it).
  std::chrono::nanoseconds RunTime() const { return runTime_; }

  // The inputs and outputs the opened session really has, in the model's order.
  Result<ModelPorts> Ports() const;

  // Releases the session; safe on a never-loaded model and safe twice.
  void Close();
  bool loaded() const { return session_ != nullptr; }

 private:
  friend Result<ONNXModel> LoadONNX(std::string name, std::string path,
                                    std::vector<std::string> inputs,
                                    std::vector<std::string> outputs);
  struct SessionDeleter {
    void operator()(ort::OrtSession* s) const;
  };
  std::unique_ptr<ort::OrtSession, SessionDeleter> session_;
  std::chrono::nanoseconds runTime_{0};
};

// Initialises the runtime if needed and opens path with default session options.
// Errors: the runtime's initialisation error unchanged; "模型不存在: %s" (absolute path);
// "加载 %s 失败: %w" (name, the runtime's refusal).
Result<ONNXModel> LoadONNX(std::string name, std::string path, std::vector<std::string> inputs,
                           std::vector<std::string> outputs);

}  // namespace tv
