#include "cli/startup.h"

namespace tv::cli {

void StaticInit() {
  // Each subsystem's tables are touched here, in the order the program relies on.
}

void CommonStartup() {}

}  // namespace tv::cli
