// A DiffSinger dictionary of arbitrary bytes, then lyrics converted with it: loading returns
// the dictionary or its error, conversion never fails.
#include <cstdint>
#include <string_view>

#include "diffsinger/ds_dict.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto dict = tv::ParseDSDict(input);
  if (!dict) return 0;
  for (std::string_view lyric : {"你好", "nihao", "  ", "angan", "か"}) {
    (void)dict->PhonemeIDs(dict->Convert(lyric));
  }
  // The input itself as a lyric: arbitrary bytes through the longest-match walk.
  (void)dict->Convert(input.substr(0, 64));
  return 0;
}
