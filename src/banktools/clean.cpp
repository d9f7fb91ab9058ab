/*
 * Copies the WAV files of one folder into another as mono, each passed through an optional
 * high-pass filter and denoiser and then brought to a common peak level. Files are handled one at
 * a time in order of name, and one that cannot be read or written is noted in the batch while the
 * rest go on.
 */
#include "banktools/clean.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "audio/wav.h"
#include "banktools/denoise.h"
#include "banktools/file_batch.h"
#include "banktools/highpass.h"
#include "banktools/same_folder.h"
#include "core/file_io.h"
#include "core/log.h"
#include "core/text.h"

namespace tv {

namespace fs = std::filesystem;

Result<FileBatch> CleanBank(const std::string& srcDir, const std::string& dstDirIn, double cutoff,
                            double dnStrength, bool verbose, WorkProgress* progress) {
  std::string dstDir = dstDirIn.empty() ? srcDir + "-hp" : dstDirIn;
  // Checked before anything is created or written, since the output files keep the source names
  // and would replace the recordings.
  if (samePath(srcDir, dstDir)) return Error("输出目录不能和源目录相同");
  if (Status st = MakeDirs(dstDir); !st) return st.error();
  std::error_code ec;
  fs::directory_iterator it(srcDir, ec);
  if (ec) return Error(fmt::format("open {}: {}", srcDir, ToLowerAscii(ec.message())));
  std::vector<fs::path> files;
  for (const auto& entry : it) {
    std::error_code dir_ec;
    if (entry.is_directory(dir_ec)) continue;
    if (ToLowerAscii(entry.path().extension().string()) == ".wav") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  FileBatch batch;
  // A folder without WAV files is no error here: the batch comes back with zero files.
  batch.files = static_cast<int>(files.size());
  auto fail = [&](const fs::path& file, const Error& why) {
    batch.Fail(file.filename().string(), why);
    if (verbose) Log("  跳过 {}: {}", file.filename().string(), why.text());
  };
  startProgress(progress, files.size());
  for (const fs::path& file : files) {
    // Made before the first continue, so a file that fails also gets its step.
    const ProgressStep step(progress);
    auto wav = ReadWAV(file.string());
    if (!wav) {
      fail(file, wav.error());
      continue;
    }
    const int rate = static_cast<int>(wav->SampleRate);
    std::vector<double> x = wav->Mono;
    if (cutoff > 0) HighPass(x, rate, cutoff);
    if (dnStrength > 0) x = Denoise(x, rate, dnStrength, 0.08);
    // Measured after both filters, because they change the peak that the gain depends on.
    double peak = 0;
    for (double v : x) peak = std::max(peak, std::abs(v));
    // Quiet files are raised at most 1.5 times.
    if (peak > 1e-6) {
      // A peak of 0.5 would need 1.7 and gets 1.5, ending at 0.75; a peak of 1.0 is lowered to
      // 0.85.
      double gain = std::min(0.85 / peak, 1.5);
      for (double& v : x) v *= gain;
    }
    if (Status st = WriteWAVMono((fs::path(dstDir) / file.filename()).string(), x, wav->SampleRate);
        !st) {
      fail(file, st.error());
      continue;
    }
    ++batch.written;
  }
  if (verbose) {
    Log("高通 {:.0f} Hz / 降噪 {:.1f}：{} 个（失败 {}）→ {}", cutoff, dnStrength, batch.written,
        batch.failed, dstDir);
  }
  return batch;
}

}  // namespace tv
