// A DiffSinger bank folder of arbitrary bytes: the input is split at its first NUL byte into
// dsconfig.yaml (written both at the root and in dsdur/) and the phoneme table it names. The
// loader must return a configuration or its error, and the summary must format.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "diffsinger/ds_config.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t cut = input.find('\0');
  std::string_view yaml = input.substr(0, cut);
  std::string_view table = cut == std::string_view::npos ? "" : input.substr(cut + 1);
  const std::string root = tv::fuzz::WorkDir() + "/bank";
  std::filesystem::create_directories(root + "/dsdur");
  auto bytes = [](std::string_view s) { return reinterpret_cast<const uint8_t*>(s.data()); };
  tv::fuzz::WriteInput("bank/dsconfig.yaml", bytes(yaml), yaml.size());
  tv::fuzz::WriteInput("bank/dsdur/dsconfig.yaml", bytes(yaml), yaml.size());
  tv::fuzz::WriteInput("bank/phonemes.json", bytes(table), table.size());
  auto cfg = tv::LoadDSConfig(root);
  if (cfg) (void)cfg->Summary();
  (void)tv::parsePhonemeMap(table);
  return 0;
}
