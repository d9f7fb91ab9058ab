/*
 * Checks a voice bank without synthesising anything and gathers what is wrong into one BankCheck.
 * CheckDSBank reads the configuration first, then opens each model it names and compares the ports
 * read from the file with a fixed contract, and finally tests the lyric dictionary against the
 * phoneme table. The helpers share no state but the BankCheck passed by reference, to which they
 * append findings, so one fault does not stop the later checks. Only an unreadable configuration
 * ends the check with an error instead of a report.
 */
#include "diffsinger/ds_check.h"

#include <fmt/format.h>

#include <filesystem>
#include <set>

#include "core/text.h"
#include "diffsinger/ds_config.h"
#include "diffsinger/ds_contract.h"
#include "diffsinger/pipeline.h"
#include "neural/onnx_model.h"
#include "neural/onnx_runtime.h"

namespace tv {

namespace {

// Turns an ONNX element type code into the name shown in a finding. A code without a case is
// printed as its number, so an unusual model still gives a usable message.
std::string typeName(int type) {
  switch (type) {
    case 1:
      return "float32";
    case 6:
      return "int32";
    case 7:
      return "int64";
    case 9:
      return "bool";
    case 10:
      return "float16";
    case 11:
      return "float64";
    case 0:
      return "非张量";
  }
  return fmt::format("类型 {}", type);
}

// The result points into ports, so it is valid only while that vector lives unchanged; nullptr
// means no port has this exact name.
const ModelPort* findPort(const std::vector<ModelPort>& ports, const std::string& name) {
  for (const ModelPort& p : ports) {
    if (p.Name == name) return &p;
  }
  return nullptr;
}

// Compares what the file declares with what the pipeline feeds and reads.
void comparePorts(BankCheck& check, const DSModelContract& contract, const ModelPorts& real) {
  const std::string& label = contract.label;
  // This direction starts from the file: an input the model declares but the contract lacks would
  // leave the runtime without a value for it.
  for (const ModelPort& p : real.Inputs) {
    bool fed = false;
    for (const DSPort& want : contract.inputs) fed = fed || want.name == p.Name;
    if (!fed) {
      check.Add(FindingLevel::Error, "input-not-fed",
                fmt::format("{} 模型需要输入 {}（{}），流水线不提供", label, p.Name,
                            typeName(p.ElementType)));
    }
  }
  // The opposite direction starts from the contract. A port that is absent gets one finding and
  // skips the type comparison, which would have nothing to compare.
  for (const DSPort& want : contract.inputs) {
    const ModelPort* p = findPort(real.Inputs, want.name);
    if (!p) {
      check.Add(FindingLevel::Error, "input-unknown",
                fmt::format("{} 模型没有输入 {}，流水线却会送入它", label, want.name));
    } else if (p->ElementType != static_cast<int>(want.type)) {
      check.Add(FindingLevel::Error, "input-type",
                fmt::format("{} 模型的输入 {} 是 {}，流水线送入 {}", label, want.name,
                            typeName(p->ElementType), typeName(static_cast<int>(want.type))));
    }
  }
  // Only outputs the contract lists are looked up. Additional outputs in the file are ignored,
  // since not reading them does no harm.
  for (const DSPort& want : contract.outputs) {
    const ModelPort* p = findPort(real.Outputs, want.name);
    if (!p) {
      check.Add(FindingLevel::Error, "output-missing",
                fmt::format("{} 模型没有输出 {}", label, want.name));
    } else if (p->ElementType != static_cast<int>(want.type)) {
      check.Add(FindingLevel::Error, "output-type",
                fmt::format("{} 模型的输出 {} 是 {}，流水线要的是 {}", label, want.name,
                            typeName(p->ElementType), typeName(static_cast<int>(want.type))));
    }
  }
}

// Works in stages: file present, model opens, ports readable, ports match. Each failed stage
// returns at once, because the next one depends on it, so a missing file yields a single finding.
void checkModel(BankCheck& check, const DSModelContract& contract, const std::string& path) {
  std::error_code ec;
  // The overload taking ec reports failure as false instead of throwing, so a path that can't be
  // examined, or one that is a directory, also counts as missing.
  if (!std::filesystem::is_regular_file(path, ec)) {
    check.Add(FindingLevel::Error, "model-missing",
              fmt::format("{} 模型文件不存在: {}", contract.label, path));
    return;
  }
  auto model = LoadONNX(contract.label, path, contract.inputNames(), contract.outputNames());
  if (!model) {
    check.Add(FindingLevel::Error, "model-unopenable",
              fmt::format("{} 模型打不开: {}", contract.label, model.error().text()));
    return;
  }
  auto ports = model->Ports();
  if (!ports) {
    check.Add(FindingLevel::Error, "model-unopenable",
              fmt::format("{} 模型读不出输入输出: {}", contract.label, ports.error().text()));
    return;
  }
  comparePorts(check, contract, *ports);
}

// An optional encoder + predictor pair: both named, or the pipeline leaves it out.
void checkPair(BankCheck& check, const char* folder, const DSSubConfig* sub,
               const std::string& predictor, const DSModelContract& lingContract,
               const DSModelContract& predContract) {
  // A null sub means the folder has no decodable configuration. The pair is optional, so this adds
  // no finding.
  if (!sub) return;
  // A half-named pair is a warning and neither file is opened, because the one that is named goes
  // unused without its partner.
  if (sub->Linguistic.empty() || predictor.empty()) {
    check.Add(FindingLevel::Warning, "model-unnamed",
              fmt::format("{} 的配置没有同时写出 linguistic 和 {}，这一组模型不会使用", folder,
                          predContract.label));
    return;
  }
  checkModel(check, lingContract, sub->Linguistic);
  checkModel(check, predContract, predictor);
}

void checkDictionary(BankCheck& check, const DSConfig& cfg) {
  std::optional<DSPhonemeDict> dict = LoadBankDictionary(cfg);
  if (!dict) {
    check.Add(FindingLevel::Error, "dict-missing",
              "找不到音素词典（dsdur/dsdict-zh.yaml 或 dsdict.yaml）");
    return;
  }
  if (!cfg.PhonemeID) return;  // reported as a missing phoneme table
  // The set drops repeats and sorts: a phoneme used by ten dictionary entries is counted and
  // listed once, and the message doesn't depend on entry order.
  std::set<std::string> unknown;
  for (const auto& [grapheme, phonemes] : dict->Entries) {
    for (const std::string& ph : phonemes) {
      if (!cfg.PhonemeID->contains(ph)) unknown.insert(ph);
    }
  }
  if (unknown.empty()) return;
  std::string list;
  for (const std::string& ph : unknown) list += (list.empty() ? "" : "、") + ph;
  check.Add(FindingLevel::Error, "phoneme-unknown",
            fmt::format("词典用到 {} 个声学模型音素表里没有的音素: {}", unknown.size(), list));
}

}  // namespace

Result<BankCheck> CheckBankFolder(const std::string& dir) {
  std::error_code ec;
  if (std::filesystem::is_regular_file(std::filesystem::path(dir) / "dsconfig.yaml", ec)) {
    return CheckDSBank(dir);
  }
  return CheckUtauBank(dir);
}

Result<BankCheck> CheckDSBank(const std::string& root) {
  auto cfg = LoadDSConfig(root);
  if (!cfg) return cfg.error();
  BankCheck check;
  check.Kind = "DiffSinger";
  check.Summary = fmt::format("DiffSinger 声库 {}：音素表 {} 个", root,
                              cfg->PhonemeID ? cfg->PhonemeID->size() : 0);
  if (!cfg->PhonemeID) check.Add(FindingLevel::Error, "phonemes-missing", "声库缺少音素表");
  // Without the runtime no model can be opened, so one finding replaces a failure per model. The
  // dictionary check below needs no runtime and still runs.
  if (Status s = InitONNX(); !s) {
    check.Add(FindingLevel::Error, "runtime-missing",
              "ONNX Runtime 不可用，模型无法检查: " + s.error().text());
  } else {
    // An empty path means the key was absent, which gets its own message here; checkModel would
    // report a missing file with a blank name.
    if (cfg->Acoustic.empty()) {
      check.Add(FindingLevel::Error, "model-missing", "配置没有写出声学模型（acoustic）");
    } else {
      checkModel(check, AcousticContract(), cfg->Acoustic);
    }
    if (cfg->VocoderPath.empty()) {
      check.Add(FindingLevel::Error, "vocoder-missing",
                fmt::format("找不到声码器 {}", Quote(cfg->VocoderName)));
    } else {
      checkModel(check, VocoderContract(), cfg->VocoderPath);
    }
    // The pointer refers into cfg, which outlives the call. Both arguments test the optional
    // separately, since the predictor's path is evaluated even when the folder is absent and sub
    // is null.
    checkPair(check, "dsdur", cfg->Dur ? &*cfg->Dur : nullptr, cfg->Dur ? cfg->Dur->Dur : "",
              DurLinguisticContract(), DurationContract());
    checkPair(check, "dspitch", cfg->Pitch ? &*cfg->Pitch : nullptr,
              cfg->Pitch ? cfg->Pitch->Pitch : "", PitchLinguisticContract(), PitchContract());
    checkPair(check, "dsvariance", cfg->Var ? &*cfg->Var : nullptr,
              cfg->Var ? cfg->Var->Variance : "", VarianceLinguisticContract(), VarianceContract());
  }
  checkDictionary(check, *cfg);
  return check;
}

}  // namespace tv
