#include "diffsinger/pipeline.h"

namespace tv {

std::vector<float> DSPipeline::buildF0Expressive(const std::vector<DSNote>& plan,
                                                 const Project& proj, int64_t totalFrames) const {
  // Placeholder until the shared pitch-offset function is available.
  return tv::buildF0Expressive(
      plan, proj, totalFrames, cfg,
      [](const Note&, const Note*, double, double, double) { return 0.0; });
}

}  // namespace tv
