/*
 * Finds the ONNX Runtime library, loads it, binds its function table and creates the environment
 * and CPU memory description that sessions and tensors share. All of it lives in one process-wide
 * Runtime, filled by InitONNX under a once_flag. GetApi, Env and CpuMemory read that state without
 * a lock, so a caller must first have seen InitONNX succeed.
 */
#include "neural/onnx_runtime.h"

#include <dlfcn.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include "core/log.h"

namespace tv {

namespace {

// The table and handles are written inside call_once and only read afterwards, and call_once makes
// them visible to every thread that returns from InitONNX. The path has its own mutex because
// ONNXRuntimePath may be called while another thread is still initialising.
struct Runtime {
  std::once_flag once;
  Status outcome;
  std::mutex pathMu;
  std::string path;  // guarded by pathMu; written once, before initialisation
  ort::Api api{};
  ort::OrtEnv* env = nullptr;
  ort::OrtMemoryInfo* cpu = nullptr;
};

Runtime& runtime() {
  // Built on first use, and the language makes that thread-safe, so start-up order does not
  // matter.
  static Runtime r;
  return r;
}

// The runtime's own messages go through our logger; only fatal ones, since every failure
// of ours also comes back as a status that the caller reports.
void forwardLog(void*, ort::OrtLoggingLevel, const char*, const char*, const char*,
                const char* message) {
  Log("ONNX Runtime: {}", message ? message : "");
}

// "1.30.0" → true when the release is at least the one that introduced our API version.
bool versionSupportsApi(const char* version) {
  if (!version) return false;
  int major = 0, minor = 0;
  // Compares numbers, not text: 1.9.0 gives minor 9, below 22, and is refused, while 1.22.3 and
  // 2.0 pass. Text without two numbers is refused too.
  if (std::sscanf(version, "%d.%d", &major, &minor) != 2) return false;
  return major > 1 || (major == 1 && minor >= static_cast<int>(ort::kApiVersion));
}

Status initialise(Runtime& r, const std::string& path) {
  // RTLD_NOW makes unresolved symbols fail here instead of at a later call; RTLD_LOCAL keeps the
  // library's symbols out of later lookups by other libraries.
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    // dlerror clears its message when read and may return null, so it is called once and checked.
    const char* why = dlerror();
    return Error(fmt::format("无法打开 {}: {}", path, why ? why : "dlopen"));
  }
  // The library stays loaded for the life of the process.
  auto getBase = reinterpret_cast<const ort::OrtApiBase* (*)()>(dlsym(lib, "OrtGetApiBase"));
  if (!getBase) return Error("运行库缺少 OrtGetApiBase");
  const ort::OrtApiBase* base = getBase();
  if (!base || !base->GetApi || !base->GetVersionString) return Error("运行库入口无效");
  const char* version = base->GetVersionString();
  // Also rejects a null version, so the messages further down can format it directly.
  if (!versionSupportsApi(version)) {
    return Error(fmt::format("运行库版本 {} 太旧（需要 1.{} 或更新）", version ? version : "?",
                             ort::kApiVersion));
  }
  const void* table = base->GetApi(ort::kApiVersion);
  if (!table) return Error(fmt::format("运行库 {} 不提供 API 版本 {}", version, ort::kApiVersion));
  // Must be stored before the first ort::Check, which reads the table through GetApi and not from
  // a parameter.
  r.api = ort::BindApi(table);

  // A status round trip proves the first entries and ReleaseStatus sit where we expect.
  ort::OrtStatus* probe = r.api.CreateStatus(ort::ORT_INVALID_ARGUMENT, "probe");
  // A null probe ends the test before it is used. The text is compared while the probe still
  // exists, since the message belongs to it.
  bool usable = probe && r.api.GetErrorCode(probe) == ort::ORT_INVALID_ARGUMENT &&
                std::string_view(r.api.GetErrorMessage(probe)) == "probe";
  r.api.ReleaseStatus(probe);
  if (!usable) return Error(fmt::format("运行库 {} 的函数表不可用", version));

  if (Status s = ort::Check(r.api.CreateEnvWithCustomLogger(
          forwardLog, nullptr, ort::ORT_LOGGING_LEVEL_FATAL, "tolvarine", &r.env));
      !s) {
    return s;
  }
  return ort::Check(
      r.api.CreateCpuMemoryInfo(ort::OrtArenaAllocator, ort::OrtMemTypeDefault, &r.cpu));
}

}  // namespace

std::string FindONNXRuntime() {
  std::vector<std::string> candidates;
  // A relative value is resolved against the working folder like the other candidates.
  if (const char* env = std::getenv("TOLVARINE_ORT")) candidates.emplace_back(env);
  candidates.emplace_back(kONNXRuntimeFile);
  candidates.push_back((std::filesystem::path("runtime") / kONNXRuntimeFile).string());
  for (const std::string& candidate : candidates) {
    if (candidate.empty()) continue;
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(candidate, ec);
    if (ec) continue;
    auto status = std::filesystem::status(abs, ec);
    // Only existence is tested, and folders are passed over. A file that exists but cannot be
    // loaded still wins, and initialisation then fails without trying the next candidate.
    if (ec || !std::filesystem::exists(status) || std::filesystem::is_directory(status)) continue;
    return abs.string();
  }
  return "";
}

Status InitONNX() {
  Runtime& r = runtime();
  // Threads that arrive during the first call wait for it. Only failures assign outcome; its
  // default value stands for success.
  std::call_once(r.once, [&r] {
    std::string path = FindONNXRuntime();
    if (path.empty()) {
      r.outcome = Error("找不到 onnxruntime.dll");
      return;
    }
    {
      std::lock_guard lock(r.pathMu);
      // Set before loading, so the path is known even when the library then turns out to be
      // unusable.
      r.path = path;
    }
    if (Status s = initialise(r, path); !s)
      r.outcome = Error::Wrap("ONNX Runtime 初始化失败: ", s.error());
  });
  return r.outcome;
}

std::string ONNXRuntimePath() {
  Runtime& r = runtime();
  std::lock_guard lock(r.pathMu);
  return r.path;
}

namespace ort {

// Before a successful bind all members are null, and calling one would crash.
const Api& GetApi() { return runtime().api; }
OrtEnv* Env() { return runtime().env; }
const OrtMemoryInfo* CpuMemory() { return runtime().cpu; }

Status Check(OrtStatus* status) {
  if (!status) return Ok();
  const Api& api = GetApi();
  const char* message = api.GetErrorMessage(status);
  // Built before the release because the message memory belongs to the status. The caller must not
  // use the status after this function.
  Error e(message ? message : "ONNX Runtime error");
  api.ReleaseStatus(status);
  return e;
}

}  // namespace ort

}  // namespace tv
