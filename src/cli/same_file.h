// Tools that read one file and write another refuse to start when the output is the input
// itself, under whatever spelling or link: writing would destroy what they were to read.
#pragma once

#include <string>

namespace tv::cli {

// Fatal "输出文件不能是输入文件: <output>" when output names the same existing file as input.
void RefuseOutputOverInput(const std::string& input, const std::string& output);

}  // namespace tv::cli
