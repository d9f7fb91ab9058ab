// The option table. Rows are added by the group files that implement them (tools_*.cpp);
// within a phase, options are tested in table order.
#include "cli/dispatch.h"
#include "cli/tools.h"

namespace tv::cli {

namespace {

constexpr Option kOptions[] = {
    // Early: bank tools that need nothing loaded.
    {"--cleanbank", 2, Phase::Early, RunCleanBank},
    {"--morphbank", 3, Phase::Early, RunMorphBank},
    {"--synthbank", 1, Phase::Early, RunSynthBank},
    {"--autooto", 1, Phase::Early, RunAutoOto},
    {"--makedataset", 2, Phase::Early, RunMakeDataset},
    {"--makebank", 0, Phase::Early, RunMakeBank},
    // Late: after the common start-up.
    {"--ds", 1, Phase::Late, RunDS},
    {"--dsrender", 1, Phase::Late, RunDSRender},
    {"--install", 1, Phase::Late, RunInstall},
    {"--remove", 1, Phase::Late, RunRemove},
    {"--switchtest", 0, Phase::Late, RunSwitchTest},
    {"--rvc", 2, Phase::Late, RunRvc},
    {"--demucs", 2, Phase::Late, RunDemucs},
    {"--vad", 1, Phase::Late, RunVad},
    {"--stt", 1, Phase::Late, RunStt},
    {"--tonotes", 2, Phase::Late, RunToNotes},
    {"--song2project", 2, Phase::Late, RunSongToProject},
    {"--ust", 1, Phase::Late, RunUst},
    {"--render", 2, Phase::Late, RunRender},
    {"--art", 0, Phase::Late, RunArt},
    {"--banks", 0, Phase::Late, RunBanks},
    {"--f0", 1, Phase::Late, RunF0},
    {"--mic", 0, Phase::Late, RunMic},
    {"--mic-devices", 0, Phase::Late, RunMicDevices},
    {"--sing", 1, Phase::Late, RunSing},
    {"--bench", 0, Phase::Late, RunBench},
    {"--compare", 0, Phase::Late, RunCompare},
    {"--dump", 0, Phase::Late, RunDump},
};

}  // namespace

std::span<const Option> OptionTable() { return kOptions; }

}  // namespace tv::cli
