// Hand-made Standard MIDI File bytes for the tests: a header and track chunks around event
// bytes written out in the test, so each case shows exactly the bytes it is about.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tv::test {

inline std::string BigEndian(uint32_t v, int bytes) {
  std::string out;
  for (int s = (bytes - 1) * 8; s >= 0; s -= 8) out.push_back(static_cast<char>((v >> s) & 0xFF));
  return out;
}

inline std::string MidiChunk(const std::string& type, const std::string& body) {
  return type + BigEndian(static_cast<uint32_t>(body.size()), 4) + body;
}

// "MThd" with format, track count and division, then one MTrk chunk per body.
inline std::string MidiFileBytes(uint16_t format, uint16_t division,
                                 const std::vector<std::string>& trackBodies) {
  std::string out = MidiChunk("MThd", BigEndian(format, 2) +
                                          BigEndian(static_cast<uint32_t>(trackBodies.size()), 2) +
                                          BigEndian(division, 2));
  for (const std::string& body : trackBodies) out += MidiChunk("MTrk", body);
  return out;
}

// The end-of-track event at delta 0.
inline const std::string kEndOfTrack("\x00\xFF\x2F\x00", 4);

}  // namespace tv::test
