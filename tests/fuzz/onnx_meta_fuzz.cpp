// The metadata scan over arbitrary bytes: never reads past the buffer, never throws.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "neural/onnx_meta.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tv::scanONNXMeta(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
