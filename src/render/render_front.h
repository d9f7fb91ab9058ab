// The render front: turns a Project into rendered audio (16-bit stereo PCM at 44 100 Hz). It
// chooses the engine (the multi-track mixer, the active bank or the formant voice), mixes the
// unmuted tracks and keeps a small cache of finished mixes keyed by the project's fingerprint
// and the voice parameters. Renders may run on several background threads at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bank/voicebank.h"
#include "core/error.h"
#include "core/model.h"
#include "render/bank_render.h"

namespace tv {

// Finished audio as handed out by the cached entry points. A cache hit hands out the very
// bytes that stay in the cache, so they are shared and read-only.
using RenderedAudio = std::shared_ptr<const std::vector<uint8_t>>;

// A render fails only when every note sent to the vocoder (or to a DiffSinger pipeline)
// failed: "N 个音符全部合成失败: <the first error>". When only some failed the song is
// returned with those notes silent, after the log line "警告: N/M 个音符合成失败: <first>";
// such a render is not cached. Renders throw std::bad_alloc when memory runs out.

// A render given a WorkProgress sets its total to the notes it will sing (every audible
// track's, when the mixer sings) and counts each note as it is done; a mix found in the
// cache leaves it untouched.

// For playback, preview, warm-up and comparison; cached when fast rendering is on.
Result<RenderedAudio> Synthesize(const Project& p, std::string_view voice,
                                 WorkProgress* progress = nullptr);
// Full quality for export: the quality flag is set for the duration of the call.
Result<RenderedAudio> SynthesizeFull(const Project& p, std::string_view voice,
                                     WorkProgress* progress = nullptr);

// The uncached render with engine choice; failed notes are added to *failures when given.
std::vector<uint8_t> synthesizeRaw(const Project& p, std::string_view voice,
                                   NoteFailures* failures = nullptr,
                                   WorkProgress* progress = nullptr);
// Mixes every unmuted track, each sung by its own bank or by defVB.
std::vector<uint8_t> SynthesizeProject(const Project& p, Voicebank& defVB,
                                       NoteFailures* failures = nullptr,
                                       WorkProgress* progress = nullptr);
// The outcome of a render with these failures: an error when all notes sent failed, else
// success (logging the warning line when some did).
Status CheckNoteFailures(const NoteFailures& failures);

// One track's part of a mix: its own audio through its volume and pan and the mix's gain, so
// the parts of a song add up to its mix.
struct TrackStem {
  size_t track = 0;  // index into Project::Tracks
  std::string name;
  std::vector<uint8_t> audio;  // 16-bit stereo PCM at 44 100 Hz
};
struct MixedSong {
  std::vector<uint8_t> mix;      // rendered audio
  std::vector<TrackStem> stems;  // one per audible track that has notes
};
// SynthesizeFull with every audible track also on its own (uncached). A song the mixer does
// not sing (one plain track with no bank installed) comes back without stems.
Result<MixedSong> SynthesizeFullWithStems(const Project& p, std::string_view voice,
                                          WorkProgress* progress = nullptr);

std::string mixCacheKey(const Project& p, std::string_view voice);

struct MixCacheCounts {
  uint64_t hits = 0;
  uint64_t misses = 0;
  size_t entries = 0;
};
MixCacheCounts MixCacheStats();
// Empties the cache and zeroes both counters.
void ClearMixCache();
// 8 with fast rendering on, else 1.
size_t mixCacheLimit();

// The mixer's DiffSinger slot. When a pipeline is published here, a track whose singer is a
// DiffSinger bank is rendered by it (one-track project, seconds per beat) into mono 44 100 Hz
// samples; while the slot is empty such a track is sung by the default bank. Publishing
// (or emptying) the slot drops the cached mixes; the counters keep running.
using DiffSingerTrackRenderer =
    std::function<Result<std::vector<double>>(const Project& track, double secondsPerBeat)>;
void SetGlobalDSPipe(DiffSingerTrackRenderer render);

}  // namespace tv
