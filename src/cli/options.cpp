// The option table. Rows are added by the group files that implement them (tools_*.cpp);
// within a phase, options are tested in table order.
#include "cli/dispatch.h"
#include "cli/tools.h"

namespace tv::cli {

namespace {

constexpr Option kOptions[] = {
    // Early: bank tools that need nothing loaded.
    // Late: after the common start-up.
    {"--install", 1, Phase::Late, RunInstall},
    {"--remove", 1, Phase::Late, RunRemove},
    {"--ust", 1, Phase::Late, RunUst},
    {"--art", 0, Phase::Late, RunArt},
    {"--banks", 0, Phase::Late, RunBanks},
};

}  // namespace

std::span<const Option> OptionTable() { return kOptions; }

}  // namespace tv::cli
