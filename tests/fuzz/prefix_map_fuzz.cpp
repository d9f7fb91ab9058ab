// prefix.map text of any bytes: parsing gives notes within MIDI range, and the singing lookup
// and alias classification with that map never crash.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bank/alias_kind.h"
#include "bank/oto.h"
#include "bank/prefix_map.h"
#include "bank/voicebank.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view raw(reinterpret_cast<const char*>(data), size);
  tv::PrefixMap map = tv::parsePrefixMap(tv::bestJapaneseText(raw));
  for (const auto& [midi, affix] : map) {
    if (midi < 0 || midi > 127) std::abort();
    if (affix.prefix.empty() && affix.suffix.empty()) std::abort();
  }
  tv::noteNameToMidi(raw.substr(0, 4));
  tv::Voicebank bank("/nonexistent", "fuzz", tv::parseOto("x.wav=かC4,0\nx.wav=- さ,0\n"));
  bank.Prefixes = map;
  bank.Kind = tv::ClassifyAliases(bank.Order(), map);
  for (const auto& [midi, affix] : map) {
    bank.ResolveVCV("a", "ka", midi);
    tv::stripPitchAffix(affix.prefix + "か" + affix.suffix, map);
  }
  return 0;
}
