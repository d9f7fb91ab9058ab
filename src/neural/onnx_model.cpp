/*
 * Opens model files as inference sessions, lists their declared ports and runs them on tensors.
 * LoadONNX starts the runtime, checks the path and creates the session, which the returned
 * ONNXModel then owns until it is closed, overwritten or destroyed. Ports and Run both refuse to
 * work without a session. Statuses from the runtime go through ort::Check, which releases them and
 * turns them into our errors.
 */
#include "neural/onnx_model.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "core/file_io.h"
#include "neural/onnx_runtime.h"

namespace tv {

// unique_ptr does not call its deleter for a null pointer, so a model that was never loaded does
// not touch the function table, which may still be unbound.
void ONNXModel::SessionDeleter::operator()(ort::OrtSession* s) const {
  ort::GetApi().ReleaseSession(s);
}

// Only the session goes; Name and the port names stay, so later errors from Run and Ports can
// still say which model it was.
void ONNXModel::Close() { session_.reset(); }

namespace {

// The runtime's default pool takes every core and keeps spinning after each run; with several
// sessions per process (a DiffSinger bank has five) that starves the editor and the renderer.
// Small models (VAD chunks, predictors) run fastest on the calling thread alone; large ones
// (acoustic models, separation) get a few threads.
int intraOpThreads(const std::filesystem::path& model) {
  // 16 MiB, or 16777216 bytes. A file of exactly this size already counts as large.
  constexpr uintmax_t kSmallModelBytes = 16u << 20;
  std::error_code ec;
  uintmax_t bytes = std::filesystem::file_size(model, ec);
  // A size that cannot be read is treated as small; the load itself goes on.
  if (ec || bytes < kSmallModelBytes) return 1;
  // hardware_concurrency may return 0 when the count is unknown, which the clamp lifts to 1. Two
  // cores give 2 threads, sixteen give 4.
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

}  // namespace

// The given port names are stored without comparing them to the session's own, so a wrong name
// only shows up in Run.
Result<ONNXModel> LoadONNX(std::string name, std::string path, std::vector<std::string> inputs,
                           std::vector<std::string> outputs) {
  // Must come first: the function table and environment used below are filled by it. A runtime
  // that cannot start is therefore reported even when the model file is missing too.
  if (Status s = InitONNX(); !s) return s.error();
  std::error_code ec;
  // Resolved once against the current working folder, so Path stays right if the folder changes
  // later.
  std::filesystem::path abs = std::filesystem::absolute(path, ec);
  if (ec) return Error(ec.message());
  auto status = std::filesystem::status(abs, ec);
  // A path whose status cannot be read is reported as missing as well.
  if (ec || !std::filesystem::exists(status))
    return Error(fmt::format("模型不存在: {}", abs.string()));
  // ONNX Runtime would block on a pipe and read a device without end.
  if (Status s = CheckRegularFile(abs.string()); !s) {
    return Error::Wrap(fmt::format("加载 {} 失败: ", name), s.error());
  }

  const ort::Api& api = ort::GetApi();
  ort::OrtSessionOptions* options = nullptr;
  if (Status s = ort::Check(api.CreateSessionOptions(&options)); !s) {
    return Error::Wrap(fmt::format("加载 {} 失败: ", name), s.error());
  }
  // The options are a raw handle, so this early return has to release them itself.
  if (Status s = ort::Check(api.SetIntraOpNumThreads(options, intraOpThreads(abs))); !s) {
    api.ReleaseSessionOptions(options);
    return Error::Wrap(fmt::format("加载 {} 失败: ", name), s.error());
  }
  ort::OrtSession* session = nullptr;
  // The session does not need the options after creation, so they are released before the result
  // is looked at, which covers success and failure with one call.
  Status created = ort::Check(api.CreateSession(ort::Env(), abs.c_str(), options, &session));
  api.ReleaseSessionOptions(options);
  if (!created) return Error::Wrap(fmt::format("加载 {} 失败: ", name), created.error());

  ONNXModel model;
  // Ownership passes to the model before anything else is filled in, so the session is released
  // even if a later string operation throws.
  model.session_.reset(session);
  model.Name = std::move(name);
  model.Path = abs.string();
  model.InputNames = std::move(inputs);
  model.OutputNames = std::move(outputs);
  return model;
}

namespace {

// Name and element type of port index of a session (inputs or outputs).
Result<ModelPort> readPort(const ort::OrtSession* session, size_t index, bool input) {
  const ort::Api& api = ort::GetApi();
  ort::OrtAllocator* allocator = nullptr;
  // The default allocator belongs to the runtime and is not released here; the name below is
  // allocated from it and has to be given back to it.
  if (Status s = ort::Check(api.GetAllocatorWithDefaultOptions(&allocator)); !s) return s.error();
  char* name = nullptr;
  Status named = ort::Check(input ? api.SessionGetInputName(session, index, allocator, &name)
                                  : api.SessionGetOutputName(session, index, allocator, &name));
  if (!named) return named.error();
  ModelPort port;
  // Copies the text, because the buffer is freed right after.
  port.Name = name;
  (void)ort::Check(api.AllocatorFree(allocator, name));
  ort::OrtTypeInfo* info = nullptr;
  Status typed = ort::Check(input ? api.SessionGetInputTypeInfo(session, index, &info)
                                  : api.SessionGetOutputTypeInfo(session, index, &info));
  if (!typed) return typed.error();
  const ort::OrtTensorTypeAndShapeInfo* tensor = nullptr;
  // The tensor view is part of info and has no release of its own, so it must be read before info
  // is released. For a port that is not a tensor the cast succeeds with null, and ElementType
  // keeps its 0.
  if (ort::Check(api.CastTypeInfoToTensorInfo(info, &tensor)) && tensor) {
    int type = 0;
    if (ort::Check(api.GetTensorElementType(tensor, &type))) port.ElementType = type;
  }
  api.ReleaseTypeInfo(info);
  return port;
}

}  // namespace

Result<ModelPorts> ONNXModel::Ports() const {
  if (!session_) return Error(fmt::format("模型 {} 未加载", Name));
  const ort::Api& api = ort::GetApi();
  ModelPorts ports;
  // Inputs first, then outputs. One port that cannot be read fails the whole call, so a caller
  // does not see a partial list.
  for (bool input : {true, false}) {
    size_t count = 0;
    Status counted = ort::Check(input ? api.SessionGetInputCount(session_.get(), &count)
                                      : api.SessionGetOutputCount(session_.get(), &count));
    if (!counted) return counted.error();
    for (size_t i = 0; i < count; ++i) {
      auto port = readPort(session_.get(), i, input);
      if (!port) return port.error();
      (input ? ports.Inputs : ports.Outputs).push_back(std::move(*port));
    }
  }
  return ports;
}

Status ONNXModel::Run(std::span<Tensor> inputs, std::span<Tensor> outputs) {
  if (!session_) return Error(fmt::format("模型 {} 未加载", Name));
  // The runtime receives one length for the input names and values together, and one for the
  // outputs, so the counts must agree before the arrays are built.
  if (inputs.size() != InputNames.size() || outputs.size() != OutputNames.size()) {
    return Error(fmt::format("模型 {} 需要 {} 个输入、{} 个输出，收到 {} 和 {}", Name,
                             InputNames.size(), OutputNames.size(), inputs.size(), outputs.size()));
  }
  std::vector<const char*> inNames, outNames;
  std::vector<const ort::OrtValue*> inValues;
  std::vector<ort::OrtValue*> outValues;
  for (size_t i = 0; i < inputs.size(); ++i) {
    // Only inputs are refused when empty; an empty output is a request for the runtime to
    // allocate.
    if (inputs[i].empty()) return Error(fmt::format("输入 {} 没有数据", InputNames[i]));
    auto v = inputs[i].value(InputNames[i]);
    if (!v) return v.error();
    // Points into InputNames, which must not change until the run has returned.
    inNames.push_back(InputNames[i].c_str());
    inValues.push_back(*v);
  }
  for (size_t i = 0; i < outputs.size(); ++i) {
    auto v = outputs[i].value(OutputNames[i]);
    if (!v) return v.error();
    outNames.push_back(OutputNames[i].c_str());
    // A null slot here makes the runtime allocate the output; any other slot is written in place.
    outValues.push_back(*v);
  }
  const ort::Api& api = ort::GetApi();
  const auto started = std::chrono::steady_clock::now();
  Status ran =
      ort::Check(api.Run(session_.get(), nullptr, inNames.data(), inValues.data(), inValues.size(),
                         outNames.data(), outNames.size(), outValues.data()));
  // Failed runs count towards the total as well.
  runTime_ += std::chrono::steady_clock::now() - started;
  // Slots the runtime filled belong to their tensors from here on, also after a failure.
  Status adopted = Ok();
  for (size_t i = 0; i < outputs.size(); ++i) {
    // Only slots of tensors that came in empty are adopted. A pre-shaped tensor already owns the
    // value in its slot, and adopting that would give it two owners. With outputs {pre-shaped,
    // empty} just slot 1 is taken.
    if (outputs[i].empty() && outValues[i]) {
      Status s = outputs[i].adopt(outValues[i]);
      // Keeps the first error but goes on, so the remaining values still find an owner.
      if (!s && adopted) adopted = s;
    }
  }
  // The run's own error comes before an adoption error, which may just follow from it.
  if (!ran) return ran;
  return adopted;
}

}  // namespace tv
