// A loaded UTAU voice bank: its oto.ini entries, display name and typical pitch, and the
// trimmed 44 100 Hz mono samples of its entries, read on first use and cached.
//
// One bank may be shared by several render threads (playback, warm-up, export). Its caches
// and counters sit behind the bank's own mutex; the sample data handed out is never written
// after it is cached, so readers need no lock once they hold it.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bank/alias_kind.h"
#include "bank/oto.h"
#include "bank/prefix_map.h"
#include "core/error.h"

namespace tv {

inline constexpr int kBankSampleRate = 44100;

class Voicebank {
 public:
  Voicebank(std::string dir, std::string name, ParsedOto oto);
  Voicebank(const Voicebank&) = delete;
  Voicebank& operator=(const Voicebank&) = delete;

  // The bank folder: the given folder, or its only sub-folder holding an oto.ini. Entries of
  // sub-folder oto.ini files name their files relative to Dir/Folder.
  std::string Dir;
  std::string Name;                                   // folder base name, or name= of character.txt
  int BasePitch = 60;                                 // typical MIDI pitch
  std::unordered_map<std::string, OtoEntry> Entries;  // by AliasKey of the alias; read-only
  PrefixMap Prefixes;  // prefix.map of the bank; empty when it has none. Read-only once shared.
  // What its aliases are; a pinyin bank reads hanzi lyrics as their pinyin.
  AliasKind Kind = AliasKind::Other;

  // Aliases as written, in file order.
  const std::vector<std::string>& Order() const { return order; }

  // The entry's usable region, mono at 44 100 Hz; empty when unavailable. The view stays
  // valid for the life of the bank.
  std::span<const double> Sample(const OtoEntry& entry);
  // Estimated pitch in Hz of the entry's file (0 = none), computed once per file.
  double SampleF0(const OtoEntry& entry);

  // Plain lookup with fallbacks (romaji to kana, leading "-_ " stripped, bare vowel);
  // nullptr when nothing fits. In a pinyin bank a lyric in hanzi is looked up by the pinyin
  // of its first character.
  const OtoEntry* Resolve(std::string_view lyric) const;
  // The lookup used for singing: "a か" after a note ending on a, "- か" at a phrase start,
  // any vowel's VCV alias, then Resolve. prevVowel "-" or empty means a phrase start. When
  // the prefix map has the note's MIDI pitch, every alias of that chain is first tried with
  // the pitch's prefix and suffix around it (bare vowels excepted).
  const OtoEntry* ResolveVCV(std::string_view prevVowel, std::string_view lyric, int pitch = -1);
  // (VCV hits, phrase-start hits) of ResolveVCV so far.
  std::pair<int, int> VCVStats() const;
  // Lookups of ResolveVCV that found an alias through the prefix map.
  int PrefixHits() const;

  // Case-insensitive match of name's base name in the bank folder; empty when none.
  std::string findFile(std::string_view name) const;
  // The recording an entry sings: its File inside the bank folder, else a case-insensitive
  // match of its base name in the entry's folder; empty when there is none.
  std::filesystem::path FilePath(const OtoEntry& entry) const;
  // The folder holding the entry's oto.ini, which its File is relative to.
  std::string entryDir(const OtoEntry& entry) const;
  // Names the entry's sample region uniquely across banks and sub-folders (for caches of
  // work done on samples).
  std::string SampleKey(const OtoEntry& entry) const;
  // The median pitch of up to 40 entries spread over the bank, as a MIDI number (60 when
  // fewer than three usable samples).
  int estimateBasePitch();

 private:
  using Samples = std::shared_ptr<const std::vector<double>>;
  Samples fileSamples(const OtoEntry& entry);
  static std::string fileKey(const OtoEntry& entry);
  // The entry of an alias (compared by AliasKey), or nullptr.
  const OtoEntry* entry(std::string_view alias) const;
  // The lyric as looked up: NFC, and for a pinyin bank a hanzi lyric's pinyin.
  std::string lookupText(std::string_view typed) const;
  // entry of prefix + alias + suffix, or of the alias alone without an affix.
  const OtoEntry* affixed(std::string_view alias, const PrefixAffix* affix) const;
  const OtoEntry* resolveWith(const std::string& lyric, const PrefixAffix* affix) const;
  const OtoEntry* resolveSung(std::string_view prevVowel, const std::string& lyric,
                              const PrefixAffix* affix);

  mutable std::mutex mu;
  std::unordered_map<std::string, Samples> files;   // by fileKey; empty = unreadable
  std::unordered_map<std::string, double> f0Cache;  // by fileKey
  int vcvHits = 0;
  int headHits = 0;
  int prefixHits = 0;
  std::vector<std::string> order;
};

// What a load measures: Listing leaves BasePitch at 60 and decodes no sample, for a bank
// list that shows names and counts only.
enum class BankLoad { Full, Listing };

Result<std::shared_ptr<Voicebank>> LoadVoicebank(const std::string& dir,
                                                 BankLoad load = BankLoad::Full);

// Case-insensitive search of dir for the base name of name (either slash separates); the
// full path of the match, or empty.
std::string findFileIn(const std::string& dir, std::string_view name);

// dir joined with a file name as written in a bank file, whose separators may be backslashes.
std::filesystem::path bankFilePath(const std::string& dir, std::string_view file);
// bankFilePath, cleaned, when the name stays inside dir; empty when it leads out ("../x").
std::filesystem::path bankFileInside(const std::string& dir, std::string_view file);

}  // namespace tv
