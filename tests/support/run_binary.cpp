#include "support/run_binary.h"

#include <regex>

#include "core/process.h"

namespace tv::test {

std::filesystem::path TolvarineBinary() {
  return std::filesystem::path(TV_BINARY_DIR) / "src" / "cli" / "tolvarine";
}

BinaryRun RunTolvarine(const std::vector<std::string>& args, const std::filesystem::path& workDir,
                       const std::vector<std::string>& env) {
  std::vector<std::string> argv = {TolvarineBinary().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessOptions options;
  options.workingDir = workDir.string();
  options.env = env;
  BinaryRun run;
  Result<ProcessResult> r = RunProcess(argv, options);
  if (!r) {
    run.err = r.error().text();
    return run;
  }
  run.exitCode = r->exitCode;
  run.out = std::move(r->out);
  run.err = std::move(r->err);
  return run;
}

std::vector<std::string> BinaryRun::LogMessages() const {
  static const std::regex prefix(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < err.size()) {
    size_t end = err.find('\n', start);
    if (end == std::string::npos) end = err.size();
    std::string line = err.substr(start, end - start);
    start = end + 1;
    std::smatch m;
    if (std::regex_search(line, m, prefix)) lines.push_back(line.substr(m.length(0)));
    else lines.push_back("!! " + line);
  }
  return lines;
}

}  // namespace tv::test
