// The tools behind the options, one group file each (tools_project.cpp, tools_bank.cpp, …).
#pragma once

#include "banktools/file_batch.h"
#include "cli/dispatch.h"
#include "core/model.h"

namespace tv::cli {

// tools_banktools.cpp
// After a file-by-file tool has logged its summary: exit 1 with the failures, when any.
void FailOnFileErrors(const FileBatch& batch);

// tools_project.cpp
void RunUst(Args args);

// tools_interchange.cpp
void RunImport(Args args);
void RunExport(Args args);

// tools_diffsinger.cpp
void RunDS(Args args);
void RunDSRender(Args args);
// The DiffSinger engine of --render: sings project with the bank of dsSingerDir into out.
void RenderWithDiffSinger(const Project& project, const std::string& out);
// The last step of --sing: the notes sung again by that bank into sing_roundtrip.wav; any
// failure ends it silently.
void SingRoundTrip(std::vector<Note> notes);

// tools_bank.cpp
void RunInstall(Args args);
void RunRemove(Args args);
void RunArt(Args args);
void RunBanks(Args args);

// tools_check.cpp
void RunCheckBank(Args args);

// tools_analysis.cpp
void RunRvc(Args args);
void RunDemucs(Args args);
void RunVad(Args args);
void RunStt(Args args);
void RunToNotes(Args args);
void RunF0(Args args);
void RunMic(Args args);
void RunMicDevices(Args args);
void RunSing(Args args);

// tools_song.cpp
void RunSongToProject(Args args);

// tools_banktools.cpp
void RunCleanBank(Args args);
void RunMorphBank(Args args);
void RunAutoOto(Args args);
void RunMakeDataset(Args args);

// tools_render.cpp
void RunSynthBank(Args args);
void RunMakeBank(Args args);
void RunSwitchTest(Args args);
void RunRender(Args args);
void RunBench(Args args);
void RunCompare(Args args);
void RunDump(Args args);

}  // namespace tv::cli
