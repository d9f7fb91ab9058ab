// Project files from anywhere: loading never crashes, and a loaded project saves and loads
// back to the same content.
#include <cstdlib>

#include "core/project_file.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = tv::fuzz::WriteInput("input.tvr", data, size);
  tv::Result<tv::Project> p = tv::LoadProject(path);
  if (!p) return 0;
  if (p->Tracks.empty() || p->Active < 0 || p->Active >= static_cast<int64_t>(p->Tracks.size()))
    abort();
  std::string out = tv::fuzz::WorkDir() + "/saved.tvr";
  if (!tv::SaveProject(*p, out)) abort();  // everything loaded is finite, so it saves
  tv::Result<tv::Project> back = tv::LoadProject(out);
  if (!back || back->Fingerprint() != p->Fingerprint()) abort();
  return 0;
}
