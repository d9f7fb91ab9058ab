// Project tools: --ust.
#include "cli/tools.h"
#include "core/log.h"

namespace tv::cli {

void RunUst(Args args) {
  // Filled in with the project core.
  Log("UST {}", args[0]);
}

}  // namespace tv::cli
