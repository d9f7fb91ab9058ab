/*
 * Builds the description of a bank from its YAML and JSON files. LoadDSConfig decodes the root
 * file into a plain YAML struct, copies it into a DSConfig with paths joined to the bank folder,
 * then adds the tables, the three sub-folders and the vocoder. Only the root file can make loading
 * fail; a problem in a table, sub-folder or vocoder turns into an empty optional or string, which
 * HasDur and its siblings and Summary then read as absent. Paths are built but not tested here,
 * except for the vocoder's model.
 */
#include "diffsinger/ds_config.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "core/file_io.h"
#include "core/text.h"
#include "diffsinger/yaml_decode.h"

namespace tv {

namespace fs = std::filesystem;

namespace {

// The root dsconfig.yaml.
struct dsMainYAML {
  // The zero and empty defaults stand for "not given": LoadDSConfig and joinBankPath test for them
  // afterwards.
  std::string phonemes, languages, acoustic, vocoder, mel_base, mel_scale;
  bool use_lang_id = false;
  int64_t hidden_size = 0, sample_rate = 0, hop_size = 0, win_size = 0, fft_size = 0,
          num_mel_bins = 0;
  double mel_fmin = 0, mel_fmax = 0;
};

// A sub-folder's dsconfig.yaml.
struct dsSubYAML {
  std::string phonemes, languages, linguistic, dur, pitch, variance;
  bool use_lang_id = false;
  int64_t hidden_size = 0;
};

// Applies each step until one fails.
Status all(std::initializer_list<Status> steps) {
  // The braced list is evaluated before this function is entered, so all the reads have already
  // run, left to right, and the loop picks the first failure. After an error the output struct may
  // therefore be partly filled.
  for (const Status& s : steps) {
    if (!s) return s;
  }
  return Ok();
}

Status readYAML(const std::string& path, dsMainYAML& out) {
  auto doc = yaml::ReadFile(path);
  if (!doc) return doc.error();
  const YAML::Node& n = *doc;
  return all({yaml::Get(n, "phonemes", out.phonemes), yaml::Get(n, "languages", out.languages),
              yaml::Get(n, "use_lang_id", out.use_lang_id), yaml::Get(n, "acoustic", out.acoustic),
              yaml::Get(n, "vocoder", out.vocoder), yaml::Get(n, "hidden_size", out.hidden_size),
              yaml::Get(n, "sample_rate", out.sample_rate), yaml::Get(n, "hop_size", out.hop_size),
              yaml::Get(n, "win_size", out.win_size), yaml::Get(n, "fft_size", out.fft_size),
              yaml::Get(n, "num_mel_bins", out.num_mel_bins),
              yaml::Get(n, "mel_fmin", out.mel_fmin), yaml::Get(n, "mel_fmax", out.mel_fmax),
              yaml::Get(n, "mel_base", out.mel_base), yaml::Get(n, "mel_scale", out.mel_scale)});
}

Status readYAML(const std::string& path, dsSubYAML& out) {
  auto doc = yaml::ReadFile(path);
  if (!doc) return doc.error();
  const YAML::Node& n = *doc;
  return all({yaml::Get(n, "phonemes", out.phonemes), yaml::Get(n, "languages", out.languages),
              yaml::Get(n, "use_lang_id", out.use_lang_id),
              yaml::Get(n, "linguistic", out.linguistic), yaml::Get(n, "dur", out.dur),
              yaml::Get(n, "pitch", out.pitch), yaml::Get(n, "variance", out.variance),
              yaml::Get(n, "hidden_size", out.hidden_size)});
}

// True for anything that exists and can be queried, directories included. A directory named
// dsconfig.yaml passes here and fails later, when it is read.
bool canExamine(const std::string& path) {
  std::error_code ec;
  auto st = fs::status(path, ec);
  return !ec && fs::exists(st);
}

bool isDirectory(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// An absent key, an unreadable file and a malformed table all end up as nullopt, and the reason is
// dropped. Callers can tell only whether there is a usable table.
std::optional<PhonemeTable> tableOrNull(const std::string& path) {
  if (path.empty()) return std::nullopt;
  auto table = loadPhonemeMap(path);
  if (!table) return std::nullopt;
  return std::move(*table);
}

// The last element of a path, ignoring trailing separators (as the bank check shows it).
std::string baseName(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // An empty path becomes ".", while "/" survives the trimming above because one character is
  // kept. "voices/bank/" is trimmed to "voices/bank" and gives "bank".
  if (p.empty()) return ".";
  size_t slash = p.rfind('/');
  return slash == std::string::npos || p.size() == 1 ? p : p.substr(slash + 1);
}

}  // namespace

// An empty name must stay empty rather than become the folder itself, since callers use emptiness
// to see that a key was absent.
std::string joinBankPath(const std::string& dir, const std::string& name) {
  return name.empty() ? "" : JoinPath(dir, name);
}

Result<PhonemeTable> parsePhonemeMap(std::string_view text) {
  // The false argument turns off exceptions: a syntax error, or empty text, gives a discarded
  // value that the next line tests.
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded()) return Error("音素表不是有效的 JSON");
  if (!doc.is_object()) return Error("音素表不是 JSON 对象");
  PhonemeTable table;
  for (const auto& [symbol, id] : doc.items()) {
    // The parser stores non-negative integers as unsigned, so the range is tested before
    // narrowing: 18446744073709551615 would otherwise turn into -1. Negative ids are stored signed
    // and skip that test. One bad id rejects the whole table.
    if (id.is_number_integer() &&
        !(id.is_number_unsigned() && id.get<uint64_t>() > uint64_t(INT64_MAX))) {
      table[symbol] = id.get<int64_t>();
    } else {
      return Error(fmt::format("音素 {} 的编号不是整数", Quote(symbol)));
    }
  }
  return table;
}

Result<PhonemeTable> loadPhonemeMap(const std::string& path) {
  auto bytes = ReadFileBytes(path, kTableFileLimit);
  if (!bytes) return bytes.error();
  return parsePhonemeMap(*bytes);
}

// Leaves the file fields unverified; a named model that doesn't exist still gives a filled path.
std::optional<DSSubConfig> loadSubConfig(const std::string& dir) {
  std::string file = joinBankPath(dir, "dsconfig.yaml");
  if (!canExamine(file)) return std::nullopt;
  dsSubYAML y;
  if (!readYAML(file, y)) return std::nullopt;
  DSSubConfig sub;
  sub.Dir = dir;
  sub.HiddenSize = y.hidden_size;
  sub.Linguistic = joinBankPath(dir, y.linguistic);
  sub.Dur = joinBankPath(dir, y.dur);
  sub.Pitch = joinBankPath(dir, y.pitch);
  sub.Variance = joinBankPath(dir, y.variance);
  sub.PhonemesJSON = joinBankPath(dir, y.phonemes);
  sub.LanguagesJSON = joinBankPath(dir, y.languages);
  sub.PhonemeID = tableOrNull(sub.PhonemesJSON);
  sub.LangID = tableOrNull(sub.LanguagesJSON);
  return sub;
}

Result<DSConfig> LoadDSConfig(const std::string& root) {
  std::string file = joinBankPath(root, "dsconfig.yaml");
  if (!canExamine(file))
    return Error(fmt::format("不是 DiffSinger 声库（缺 dsconfig.yaml）: {}", root));
  dsMainYAML y;
  if (Status s = readYAML(file, y); !s) return Error::Wrap("解析 dsconfig.yaml 失败: ", s.error());

  DSConfig cfg;
  cfg.Root = root;
  cfg.UseLangID = y.use_lang_id;
  cfg.HiddenSize = y.hidden_size;
  cfg.VocoderName = y.vocoder;
  // Zero is taken as absent, so a file that writes sample_rate: 0 also gets 44100. The hop size
  // works the same way, with 512.
  cfg.SampleRate = y.sample_rate == 0 ? 44100 : y.sample_rate;
  cfg.HopSize = y.hop_size == 0 ? 512 : y.hop_size;
  cfg.WinSize = y.win_size;
  cfg.FFTSize = y.fft_size;
  cfg.NumMelBins = y.num_mel_bins;
  cfg.MelFmin = y.mel_fmin;
  cfg.MelFmax = y.mel_fmax;
  cfg.MelBase = y.mel_base;
  cfg.MelScale = y.mel_scale;
  cfg.Acoustic = joinBankPath(root, y.acoustic);
  cfg.PhonemesJSON = joinBankPath(root, y.phonemes);
  cfg.LanguagesJSON = joinBankPath(root, y.languages);
  cfg.PhonemeID = tableOrNull(cfg.PhonemesJSON);
  cfg.Languages = tableOrNull(cfg.LanguagesJSON);
  cfg.Dur = loadSubConfig(joinBankPath(root, "dsdur"));
  cfg.Pitch = loadSubConfig(joinBankPath(root, "dspitch"));
  cfg.Var = loadSubConfig(joinBankPath(root, "dsvariance"));
  // FindVocoder returns two empty strings on failure, so both fields stay consistent. VocoderName
  // keeps the requested name, which Summary needs for its "not found" line.
  if (!y.vocoder.empty()) std::tie(cfg.VocoderPath, cfg.VocoderName2) = FindVocoder(y.vocoder);
  return cfg;
}

std::pair<std::string, std::string> FindVocoder(const std::string& name) {
  // A relative path, so the search depends on the process's working directory and not on the
  // bank's location.
  const fs::path models = "models";
  for (const fs::path& root : {models / "dependencies", models}) {
    std::error_code ec;
    fs::directory_iterator it(root, ec);
    // A root that doesn't exist or can't be listed is skipped, and the search goes on with the
    // next one.
    if (ec) continue;
    std::vector<fs::path> folders;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      // An error midway ends the listing, but the folders gathered so far are still searched.
      if (ec) break;
      if (isDirectory(it->path())) folders.push_back(it->path());
    }
    // Directory iteration has no defined order. Sorting makes the choice repeatable when two
    // folders declare the same name.
    std::sort(folders.begin(), folders.end(),
              [](const fs::path& a, const fs::path& b) { return a.string() < b.string(); });
    for (const fs::path& folder : folders) {
      std::string yamlPath = (folder / "vocoder.yaml").string();
      if (!canExamine(yamlPath)) continue;
      auto doc = yaml::ReadFile(yamlPath);
      if (!doc) continue;
      std::string declared, model;
      if (!yaml::Get(*doc, "name", declared) || !yaml::Get(*doc, "model", model)) continue;
      // The comparison is exact, letter case included, and uses the name declared in the YAML; the
      // folder's name plays no part beyond the order.
      if (declared != name) continue;
      std::string modelPath = joinBankPath(folder.string(), model);
      // A match whose model file is gone doesn't end the search, so a later folder declaring the
      // same name can still supply it.
      if (canExamine(modelPath)) return {modelPath, declared};
    }
  }
  return {"", ""};
}

// These three test that both halves of a pair are named, not that the files exist.
bool DSConfig::HasDur() const { return Dur && !Dur->Linguistic.empty() && !Dur->Dur.empty(); }
bool DSConfig::HasPitch() const {
  return Pitch && !Pitch->Linguistic.empty() && !Pitch->Pitch.empty();
}
bool DSConfig::HasVariance() const {
  return Var && !Var->Linguistic.empty() && !Var->Variance.empty();
}

std::string DSConfig::Summary() const {
  std::string s = fmt::format("DiffSinger 声库 {}\n", baseName(Root));
  s += fmt::format("  采样率 {}  hop {}  mel {} bins ({:.0f}-{:.0f} Hz, {}/{})\n", SampleRate,
                   HopSize, NumMelBins, MelFmin, MelFmax, MelBase, MelScale);
  s += fmt::format("  音素表 {} 个\n", PhonemeID ? PhonemeID->size() : 0);
  if (!Acoustic.empty()) s += "  声学模型 ✓\n";
  if (HasDur()) s += "  时长模型 ✓\n";
  if (HasPitch()) s += "  音高模型 ✓\n";
  if (HasVariance()) s += "  方差模型 ✓\n";
  if (!VocoderPath.empty()) {
    s += fmt::format("  声码器 ✓ {}\n", VocoderName2);
  } else {
    s += fmt::format("  声码器 ✗ 找不到 {}\n", Quote(VocoderName));
  }
  return s;
}

}  // namespace tv
