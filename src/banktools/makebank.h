// The test bank: a complete small UTAU bank of 45 romaji syllables sung by the built-in
// formant voice, so that the bank pipeline can run on any machine.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "core/error.h"

namespace tv {

extern const std::array<std::string_view, 45> bankSyllables;

// Writes character.txt, one WAV per syllable and oto.ini into dir (created with parents).
Status MakeTestBank(const std::string& dir);

}  // namespace tv
