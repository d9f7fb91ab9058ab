// settings.json from anywhere: loading never fails or crashes and always ends with a usable
// record.
#include <cstdlib>

#include "core/settings.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tv::fuzz::WriteInput(tv::kSettingsFile, data, size);
  tv::fuzz::InWorkDir cd;  // settings.json is read from the working folder
  tv::Settings s = tv::LoadSettings();
  if (s.VoicebankDir.empty() || s.ExportDir.empty()) abort();
  if (!(s.Engine == "world") && !(s.Engine == "diffsinger")) abort();
  return 0;
}
