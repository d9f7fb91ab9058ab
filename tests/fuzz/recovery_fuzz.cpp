// Recovery files from anywhere: reading never crashes, hangs or asks for unbounded memory.
// Inputs without the file's magic are sealed with a valid checksum first, so the decoder
// behind the checksum is reached too; whatever decodes encodes and decodes again the same.
#include <cstdlib>
#include <string>

#include "core/recovery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.rfind("TVRECOV2", 0) != 0) {
    bytes = "TVRECOV2" + bytes;
    uint32_t c = tv::RecoveryChecksum(bytes);
    for (int k = 0; k < 4; ++k) bytes += static_cast<char>((c >> (8 * k)) & 0xFF);
  }
  tv::Result<tv::RecoveryState> s = tv::DecodeRecovery(bytes);
  if (!s) return 0;
  tv::Result<tv::RecoveryState> again = tv::DecodeRecovery(tv::EncodeRecovery(*s));
  if (!again || again->Live.Fingerprint() != s->Live.Fingerprint() ||
      again->History.size() != s->History.size()) {
    abort();
  }
  return 0;
}
