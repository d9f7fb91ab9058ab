/*
 * Counts the failures but keeps the text of the first alone, so the final error stays one short
 * line.
 */
#include "banktools/file_batch.h"

#include <fmt/format.h>

namespace tv {

void FileBatch::Fail(std::string_view name, const Error& why) {
  if (failed++ == 0) firstFailure = fmt::format("{}: {}", name, why.text());
}

Status FileBatch::Outcome() const {
  if (failed == 0) return Ok();
  return Error(fmt::format("{} 个文件失败（共 {} 个），第一个: {}", failed, files, firstFailure));
}

}  // namespace tv
