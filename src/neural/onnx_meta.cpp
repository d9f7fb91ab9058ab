/*
 * Finds a handful of named text values in raw model bytes by plain search. readONNXMeta chooses
 * which parts of the file to load, and scanONNXMeta decodes the length-prefixed value behind each
 * key. Problems show only as missing keys, so callers cannot tell an unreadable file from one
 * without metadata.
 */
#include "neural/onnx_meta.h"

#include <fstream>

#include "core/file_io.h"

namespace tv {

namespace {

// Exactly two blocks, so the first and last block of a larger file never overlap.
constexpr size_t kWholeFileLimit = 524288;
constexpr size_t kBlock = 262144;

std::string readUpTo(std::ifstream& in, size_t n) {
  std::string block(n, '\0');
  in.read(block.data(), static_cast<std::streamsize>(n));
  // A short read shrinks the block to what really arrived, leaving no zero padding to search.
  block.resize(static_cast<size_t>(in.gcount()));
  return block;
}

}  // namespace

std::map<std::string, std::string> scanONNXMeta(std::string_view buffer) {
  std::map<std::string, std::string> meta;
  for (std::string_view key :
       {"neg_mean", "inv_stddev", "lfr_window_size", "lfr_window_shift", "vocab_size"}) {
    size_t at = buffer.find(key);
    if (at == std::string_view::npos) continue;
    size_t i = at + key.size();
    // Only the first occurrence counts: it must be followed by field 2, length-delimited.
    if (i >= buffer.size() || static_cast<uint8_t>(buffer[i]) != 0x12) continue;
    uint64_t length = 0;
    size_t pos = i + 1;
    // Reads a varint, low 7 bits first, in at most five bytes: 0x90 0x03 gives 16 + (3 << 7) =
    // 400.
    for (int shift = 0; shift < 35 && pos < buffer.size(); shift += 7) {
      uint8_t b = static_cast<uint8_t>(buffer[pos++]);
      length |= static_cast<uint64_t>(b & 0x7f) << shift;
      if (!(b & 0x80)) break;
    }
    // pos never passes the end, so the subtraction cannot wrap, and a value reaching beyond the
    // buffer is dropped.
    if (length == 0 || length > buffer.size() - pos) continue;
    meta.emplace(std::string(key), std::string(buffer.substr(pos, length)));
  }
  return meta;
}

std::map<std::string, std::string> readONNXMeta(const std::string& path) {
  // A pipe would block the stream's open for ever.
  if (!CheckRegularFile(path)) return {};
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  if (size < 0) return {};
  in.seekg(0, std::ios::beg);
  std::string buffer;
  if (static_cast<uint64_t>(size) > kWholeFileLimit) {
    buffer = readUpTo(in, kBlock);
    // A short first read leaves the stream in a failed state, in which the seek would not work.
    in.clear();
    if (in.seekg(size - static_cast<std::streamoff>(kBlock), std::ios::beg)) {
      buffer += readUpTo(in, kBlock);
    }
  } else {
    buffer = readUpTo(in, static_cast<size_t>(size));
  }
  return scanONNXMeta(buffer);
}

}  // namespace tv
