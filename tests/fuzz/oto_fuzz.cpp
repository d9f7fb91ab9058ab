// oto.ini text of any bytes: parsing, the encoding guess and lyric lookups on the parsed
// entries never crash, and every stored entry is keyed by its lower-cased alias.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bank/lower.h"
#include "bank/oto.h"
#include "bank/romaji.h"
#include "bank/voicebank.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view raw(reinterpret_cast<const char*>(data), size);
  tv::bestJapaneseText(raw);
  for (auto& [encoding, text] : tv::decodeCandidates(raw)) {
    tv::ParsedOto oto = tv::parseOto(text);
    if (oto.order.size() != oto.entries.size()) std::abort();
    for (const std::string& alias : oto.order) {
      if (!oto.entries.contains(tv::AliasKey(alias))) std::abort();
    }
    tv::Voicebank bank("/nonexistent", "fuzz", std::move(oto));
    std::string_view lyric = raw.substr(0, std::min<size_t>(raw.size(), 12));
    bank.Resolve(lyric);
    bank.ResolveVCV(tv::NoteVowel(lyric), lyric);
    for (const auto& [key, entry] : bank.Entries) bank.Sample(entry);  // unreadable: empty
  }
  return 0;
}
