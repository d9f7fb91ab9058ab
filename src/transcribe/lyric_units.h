// Recognised lyric text to sung syllables, and the syllables spread over a phrase's notes.
// Chinese sings one character per note and Japanese one mora (a kana with its small kana or
// long mark); text without either (romaji, English) sings one word per note.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/model.h"

namespace tv {

// The syllables of text in order; punctuation, symbols and spaces sing nothing.
std::vector<std::string> LyricUnits(std::string_view text);

// One unit per note in order; notes beyond the units continue the previous syllable ("-"),
// units beyond the notes join the last note. Notes keep their lyric when there are no units.
void SpreadLyrics(std::span<const std::string> units, std::span<Note> notes);

}  // namespace tv
