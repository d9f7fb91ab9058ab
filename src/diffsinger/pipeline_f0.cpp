#include "diffsinger/pipeline.h"
#include "render/params.h"

namespace tv {

std::vector<float> DSPipeline::buildF0Expressive(const std::vector<DSNote>& plan,
                                                 const Project& proj, int64_t totalFrames) const {
  // The same glides, vibrato and drawn bends the concatenative renderer sings.
  return tv::buildF0Expressive(plan, proj, totalFrames, cfg, pitchOffset);
}

}  // namespace tv
