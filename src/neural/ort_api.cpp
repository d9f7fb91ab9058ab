/*
 * Turns the runtime's raw function table into the typed Api by copying one pointer per member from
 * a fixed index. Nothing compares an index with the signature it is bound to, so a wrong number
 * compiles and then calls a different function with the wrong arguments.
 */
#include "neural/ort_api.h"

namespace tv::ort {

namespace {

// Member indexes of OrtApi (one pointer per member, no padding).
template <typename Fn>
void bind(Fn& slot, const void* const* table, size_t index) {
  // The const_cast is needed because reinterpret_cast cannot drop const. Turning a data pointer
  // into a function pointer is supported on platforms with dlsym.
  slot = reinterpret_cast<Fn>(const_cast<void*>(table[index]));
}

}  // namespace

// The caller must pass a non-null table with at least 101 entries, as the highest index read is
// 100.
Api BindApi(const void* raw) {
  const auto* table = static_cast<const void* const*>(raw);
  // Members without a bind line stay null.
  Api api{};
  bind(api.CreateStatus, table, 0);
  bind(api.GetErrorCode, table, 1);
  bind(api.GetErrorMessage, table, 2);
  bind(api.CreateEnvWithCustomLogger, table, 4);
  bind(api.CreateSession, table, 7);
  bind(api.Run, table, 9);
  bind(api.CreateSessionOptions, table, 10);
  bind(api.SetIntraOpNumThreads, table, 24);
  bind(api.CreateTensorWithDataAsOrtValue, table, 49);
  bind(api.GetTensorMutableData, table, 51);
  bind(api.GetTensorElementType, table, 60);
  bind(api.GetDimensionsCount, table, 61);
  bind(api.GetDimensions, table, 62);
  bind(api.GetTensorShapeElementCount, table, 64);
  bind(api.GetTensorTypeAndShape, table, 65);
  bind(api.CreateCpuMemoryInfo, table, 69);
  // With 8-byte pointers index 93 is read at byte offset 744.
  bind(api.ReleaseStatus, table, 93);
  bind(api.ReleaseMemoryInfo, table, 94);
  bind(api.ReleaseSession, table, 95);
  bind(api.ReleaseValue, table, 96);
  bind(api.ReleaseTensorTypeAndShapeInfo, table, 99);
  bind(api.ReleaseSessionOptions, table, 100);
  // The order of these lines does not matter; only the index decides which function is taken.
  bind(api.SessionGetInputCount, table, 30);
  bind(api.SessionGetOutputCount, table, 31);
  bind(api.SessionGetInputTypeInfo, table, 33);
  bind(api.SessionGetOutputTypeInfo, table, 34);
  bind(api.SessionGetInputName, table, 36);
  bind(api.SessionGetOutputName, table, 37);
  bind(api.CastTypeInfoToTensorInfo, table, 55);
  bind(api.AllocatorFree, table, 76);
  bind(api.GetAllocatorWithDefaultOptions, table, 78);
  bind(api.ReleaseTypeInfo, table, 98);
  return api;
}

}  // namespace tv::ort
