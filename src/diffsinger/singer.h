// Where DiffSinger banks meet the rest of the program: the bank the command-line tools sing
// with, the phoneme count the bank listing shows, and the mixer's process-wide pipeline slot.
#pragma once

#include <memory>
#include <string>

#include "core/error.h"

namespace tv {

class DSPipeline;

// $TOLVARINE_DS when non-empty, else the first DiffSinger bank of the configured bank folder,
// else "".
std::string dsSingerDir();

// Number of phonemes in a bank's phoneme table (0 without one), or its configuration error;
// registered with the bank listing at start-up.
Result<int> DSPhonemeCount(const std::string& dir);

// Publishes pipe as the mixer's GlobalDSPipe (null empties the slot): DiffSinger tracks of a
// multi-track project are then sung by it. The slot shares ownership, so a pipeline replaced
// in the editor stays valid for a mix in flight; once closed it reports "模型未加载" and the
// mixer leaves its tracks out.
void PublishDSPipe(std::shared_ptr<DSPipeline> pipe);

}  // namespace tv
