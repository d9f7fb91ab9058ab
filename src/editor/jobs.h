// Helpers shared by the editor's background jobs. A job thread gets everything it needs when
// it starts (a project snapshot, paths, a pipeline handle) and talks back only through the
// Game's queues.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/model.h"

namespace tv {
class DSPipeline;
}

namespace tv::editor {

// Sings the snapshot with a loaded DiffSinger pipeline: mono samples at 44 100 Hz (banks of
// another rate are resampled, so playback and export keep their speed and pitch).
Result<std::vector<double>> dsSing(DSPipeline& pipe, const Project& snapshot);

// "已安装 %d 个歌姬：%s" with the names joined by "、".
std::string installedNotice(const std::vector<std::string>& names);

// dsSing as rendered audio for the player (16-bit stereo PCM, equal channels); empty, with a
// log line, when the pipeline fails.
std::vector<uint8_t> dsPlaybackPCM(DSPipeline& pipe, const Project& snapshot);

}  // namespace tv::editor
