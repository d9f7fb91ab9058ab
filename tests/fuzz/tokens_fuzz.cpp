// tokens.txt of any bytes: every stored id lies inside the vocabulary, the vocabulary stays
// small whatever ids a line claims, and the CMVN parser takes the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "analysis/stt_frontend.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const tv::Vocabulary vocab = tv::parseTokens(text);
  if (vocab.tokens.size() > static_cast<size_t>(tv::kMaxTokenId) + 1) std::abort();
  for (const std::string& s : vocab.specials) {
    if (!s.starts_with("<|") || !s.ends_with("|>")) std::abort();
  }
  const std::vector<float> cmvn = tv::parseCMVN(text);
  if (cmvn.size() > size + 1) std::abort();  // at most one value per comma-separated piece
  // Decoding scores built from the bytes never reads outside them.
  const size_t vocabSize = vocab.tokens.size() + 1;
  std::vector<float> scores(data, data + size);
  (void)tv::ctcGreedyDecode(scores, scores.size() / vocabSize + 1, vocabSize, vocab.tokens,
                            vocab.specials);
  return 0;
}
