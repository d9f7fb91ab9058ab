#include "cli/same_file.h"

#include <filesystem>

#include "core/log.h"

namespace tv::cli {

void RefuseOutputOverInput(const std::string& input, const std::string& output) {
  std::error_code ec;
  // False with an error when either is missing: a file not there yet cannot be the input.
  if (std::filesystem::equivalent(input, output, ec)) Fatal("输出文件不能是输入文件: {}", output);
}

}  // namespace tv::cli
