/*
 * Splits a pitch into twelves: the remainder picks the letter, the quotient the octave.
 */
#include "cli/note_name.h"

namespace tv::cli {

std::string noteName(int64_t pitch) {
  static const char* const kNames[] = {"C",  "C#", "D",  "D#", "E",  "F",
                                       "F#", "G",  "G#", "A",  "A#", "B"};
  int64_t index = pitch % 12;
  // C++ remainders keep the sign: -1 becomes 11.
  if (index < 0) index += 12;
  return kNames[index] + std::to_string(pitch / 12 - 1);
}

}  // namespace tv::cli
