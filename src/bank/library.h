// The library of installed banks: recognising bank folders (UTAU oto.ini or DiffSinger
// dsconfig.yaml), listing them with names, sizes and artwork, finding the best bank below a
// folder, and mapping a singer path from another machine back to an installed bank.
#pragma once

#include <string>
#include <vector>

#include "bank/art.h"
#include "core/error.h"

namespace tv {

struct BankInfo {
  std::string Dir;
  std::string Name;
  int Count = 0;     // oto.ini entries (UTAU) or phonemes (DiffSinger)
  std::string Kind;  // "UTAU" or "DiffSinger"
  BankArt Art;
  std::string Aliases;  // a UTAU bank's kind of aliases ("假名 CV", …); empty for DiffSinger
};

// The configured bank folder: Settings.VoicebankDir, else "voicebanks".
std::string BankRoot();

// p exists, is not a folder and holds at least minSize bytes.
bool nonEmptyFile(const std::string& p, long minSize);
// A dsconfig.yaml of at least 8 bytes or an oto.ini of at least 16 bytes; or, for a bank
// recorded at several pitches, a prefix.map beside sub-folders one of which has such an
// oto.ini.
bool IsBankDir(const std::string& dir);

// Phoneme count of a DiffSinger bank folder, or the error of loading its configuration. The
// DiffSinger subsystem sits above this one, so start-up registers its reader here; without
// one, DiffSinger banks are left out of listings.
using DiffSingerCounter = Result<int> (*)(const std::string& dir);
void SetDiffSingerCounter(DiffSingerCounter counter);

// Banks of root (empty: "voicebanks") and of its subfolders one level down, sorted by name
// (bytes). Never fails: unreadable folders and banks that do not load are skipped. Loads
// every UTAU bank in full, so it is not cheap.
std::vector<BankInfo> ScanVoicebanksIn(const std::string& root);
std::vector<BankInfo> ScanVoicebanks();

// The folder to use for a singer path stored in a project: the path itself when it exists,
// else the installed bank of the same name under "voicebanks" (also with its parent's name).
std::string ResolveBankPath(const std::string& p);

// The best bank folder at or below dir (up to three levels down, larger and shallower
// first); empty when none.
std::string FindBankRoot(const std::string& dir);

// Lines of dir/oto.ini holding both "=" and ","; 0 when unreadable.
int otoEntryCount(const std::string& dir);

}  // namespace tv
