// The tools behind the options, one group file each (tools_project.cpp, tools_bank.cpp, …).
#pragma once

#include "cli/dispatch.h"

namespace tv::cli {

// tools_project.cpp
void RunUst(Args args);

// tools_bank.cpp
void RunInstall(Args args);
void RunRemove(Args args);
void RunArt(Args args);
void RunBanks(Args args);

}  // namespace tv::cli
