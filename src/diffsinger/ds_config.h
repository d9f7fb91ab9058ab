// The description of a DiffSinger bank: its root dsconfig.yaml, the optional dsdur, dspitch
// and dsvariance folders, the phoneme and language tables, and the vocoder the bank names
// (found in the model folder). Only files are described here; nothing is loaded into the
// runtime. Missing pieces leave fields empty; the pipeline decides which gaps are fatal.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "core/error.h"

namespace tv {

using PhonemeTable = std::map<std::string, int64_t>;

// One optional sub-model folder. File fields hold the folder joined with the name from its
// dsconfig.yaml, or "" when the key is absent.
struct DSSubConfig {
  std::string Dir;
  std::string Linguistic;
  std::string Dur;
  std::string Pitch;
  std::string Variance;
  std::string PhonemesJSON;
  std::string LanguagesJSON;
  int64_t HiddenSize = 0;
  std::optional<PhonemeTable> PhonemeID;  // nullopt: no readable table
  std::optional<PhonemeTable> LangID;
};

struct DSConfig {
  std::string Root;
  std::string PhonemesJSON;
  std::string LanguagesJSON;
  bool UseLangID = false;
  std::string Acoustic;
  std::string VocoderName;  // as the bank writes it
  int64_t HiddenSize = 0;
  int64_t SampleRate = 44100;  // Hz
  int64_t HopSize = 512;       // samples per mel frame
  int64_t WinSize = 0;
  int64_t FFTSize = 0;
  int64_t NumMelBins = 0;
  double MelFmin = 0;
  double MelFmax = 0;
  std::string MelBase;
  std::string MelScale;
  std::optional<DSSubConfig> Dur;    // "dsdur"
  std::optional<DSSubConfig> Pitch;  // "dspitch"
  std::optional<DSSubConfig> Var;    // "dsvariance"
  std::optional<PhonemeTable> PhonemeID;
  std::optional<PhonemeTable> Languages;
  std::string VocoderPath;   // model file of the vocoder found, or ""
  std::string VocoderName2;  // name in the vocoder.yaml that matched, or ""

  bool HasDur() const;
  bool HasPitch() const;
  bool HasVariance() const;
  // The multi-line report of the bank check; every line ends in a newline.
  std::string Summary() const;
};

// Errors: "不是 DiffSinger 声库（缺 dsconfig.yaml）: %s", "解析 dsconfig.yaml 失败: %w".
Result<DSConfig> LoadDSConfig(const std::string& root);

// nullopt when dir has no readable, decodable dsconfig.yaml.
std::optional<DSSubConfig> loadSubConfig(const std::string& dir);

// A JSON object of symbol → integer id.
Result<PhonemeTable> loadPhonemeMap(const std::string& path);
Result<PhonemeTable> parsePhonemeMap(std::string_view json);

// Model path and matched name of the vocoder called name, searched in models/dependencies
// then models (folders in name order); two empty strings when none matches.
std::pair<std::string, std::string> FindVocoder(const std::string& name);

// dir joined with a file name from a configuration; the name is always taken as relative.
std::string joinBankPath(const std::string& dir, const std::string& name);

}  // namespace tv
