// UST import must survive any bytes: no crash, no hang, and whatever it imports is a valid
// one-track project with its notes inside the limits.
#include <cmath>
#include <cstdlib>

#include "core/ust.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = tv::fuzz::WriteInput("input.ust", data, size);
  tv::Result<tv::Project> p = tv::LoadUST(path);
  if (!p) return 0;
  if (p->Tracks.size() != 1 || p->Notes.empty() || !(p->Tempo > 0)) abort();
  for (const tv::Note& n : p->Notes) {
    if (n.Pitch < 12 || n.Pitch > 96 || !(n.Length >= 0.25) || n.Lyric.empty()) abort();
    if (!std::isfinite(n.Beat)) abort();
  }
  (void)p->Fingerprint();
  return 0;
}
