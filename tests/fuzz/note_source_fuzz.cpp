// Stored analyses of any bytes. The input is taken as a file's body and sealed with a right
// checksum, and the key is read from where the header keeps it, so the checks behind those
// two are reached too. Nothing may crash or hang; what decodes must also sing a short note.
#include <cstdint>
#include <cstring>
#include <string>

#include "world/note_source_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  uint64_t h = 14695981039346656037ULL;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ULL;
  bytes.append(reinterpret_cast<const char*>(&h), sizeof h);
  tv::world::NoteSourceKey key;
  if (size >= 44) {  // samples, hashes and rate at their header offsets
    uint32_t fast = 0;
    int32_t fs = 0;
    std::memcpy(&fast, data + 12, 4);
    std::memcpy(&key.samples, data + 16, 8);
    std::memcpy(&key.hash_a, data + 24, 8);
    std::memcpy(&key.hash_b, data + 32, 8);
    std::memcpy(&fs, data + 40, 4);
    key.fast = fast == 1;
    key.fs = fs;
  }
  auto source = tv::world::DecodeNoteSource(bytes, key);
  if (source) (void)tv::world::RenderNote(*source, 220, 0.05, {});
  return 0;
}
