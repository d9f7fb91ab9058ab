// The option table. Rows are added by the group files that implement them (tools_*.cpp);
// within a phase, options are tested in table order.
#include "cli/dispatch.h"
#include "cli/tools.h"

namespace tv::cli {

namespace {

constexpr Option kOptions[] = {
    // Early: bank tools that need nothing loaded.
    // Late: after the common start-up.
    {"--ust", 1, Phase::Late, RunUst},
};

}  // namespace

std::span<const Option> OptionTable() { return kOptions; }

}  // namespace tv::cli
