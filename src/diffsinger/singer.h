// Where DiffSinger banks meet the rest of the program: the bank the command-line tools sing
// with, and the phoneme count the bank listing shows.
#pragma once

#include <string>

#include "core/error.h"

namespace tv {

// $TOLVARINE_DS when non-empty, else the first DiffSinger bank of the configured bank folder,
// else "".
std::string dsSingerDir();

// Number of phonemes in a bank's phoneme table (0 without one), or its configuration error;
// registered with the bank listing at start-up.
Result<int> DSPhonemeCount(const std::string& dir);

}  // namespace tv
