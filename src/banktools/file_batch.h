// What a tool that works file by file (cleaning, synthetic banks, oto generation, datasets)
// did. Such a tool goes on past a file that fails and, having written what it could, reports
// the failures as one error: a run in which any file failed is never a success.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace tv {

struct FileBatch {
  int written = 0;           // what the tool counts as done: files written, or oto lines
  int files = 0;             // files it worked on
  int failed = 0;            // of those, files that failed
  std::string firstFailure;  // "NAME: reason" of the first

  // Records that name failed.
  void Fail(std::string_view name, const Error& why);
  // Ok when nothing failed, else "N 个文件失败（共 FILES 个），第一个: NAME: reason".
  Status Outcome() const;
};

}  // namespace tv
