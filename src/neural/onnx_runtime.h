// Finding and starting ONNX Runtime. The library is not linked: it is looked up on disk and
// loaded the first time a model is opened, once per process; the outcome (ready or the
// error) is remembered for the life of the process and never retried.
#pragma once

#include <string>

#include "core/error.h"
#include "neural/ort_api.h"

namespace tv {

// Platform file name of the runtime library.
inline constexpr const char* kONNXRuntimeFile = "libonnxruntime.so";

// Absolute path of the first usable runtime library: $TOLVARINE_ORT (the file itself), then
// libonnxruntime.so in the working folder, then runtime/libonnxruntime.so; "" when none.
std::string FindONNXRuntime();

// Initialises the runtime once; every call returns that one outcome. Thread-safe.
Status InitONNX();

// Absolute path of the runtime library in use; "" until one was found.
std::string ONNXRuntimePath();

namespace ort {

// Valid only after InitONNX succeeded.
const Api& GetApi();
OrtEnv* Env();
const OrtMemoryInfo* CpuMemory();

// Turns a status into our result and releases it (a null status is success).
Status Check(OrtStatus* status);

}  // namespace ort

}  // namespace tv
