#include "render/bank_render.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <numbers>
#include <system_error>
#include <string_view>
#include <thread>
#include <unordered_set>

#include "audio/mix_buffer.h"
#include "audio/wav.h"
#include "bank/romaji.h"
#include "core/log.h"
#include "core/text.h"
#include "render/params.h"
#include "render/render_span.h"
#include "render/sample_cut.h"
#include "render/synth_layer.h"
#include "render/world_bridge.h"

namespace tv {

namespace {

bool debugOn() {
  const char* v = std::getenv("TOLVARINE_DBG");
  return v && *v;
}

// Logical processors this process may run on (a pinned process counts only its own), as
// seen once, when the first render starts.
int processorCount() {
  static const int count = [] {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0) return CPU_COUNT(&set);
    return static_cast<int>(std::thread::hardware_concurrency());
  }();
  return count;
}

// Notes are vocoded in batches and mixed when their batch is done, in note order (the sum is
// then the same whatever the workers' timing): a render holds one batch of pieces, not one
// per note of the song. A batch closes once its samples and expected pieces reach this many
// samples (32 MB as doubles).
constexpr size_t kBatchSamples = size_t{4} << 20;

struct noteBatch {
  std::vector<noteJob> jobs;  // in note order
  std::vector<renderReq> reqs;
  std::vector<size_t> jobOfReq;
  size_t samples = 0;
};

// One tool request: the vocoder's output (or, when it gave nothing, the sample resampled to
// the note) with the synthetic layer on top.
void renderOne(const renderReq& req, noteJob& job) {
  auto shifted =
      WorldShiftCurveCached(req.sampleKey, req.smp, req.used, req.wantHz, req.wantSec, req.curve);
  if (!shifted) {
    job.ok = false;  // a failed tool run leaves the note silent
    job.error = shifted.error().text();
    return;
  }
  // The cached output is shared: the job works on its own copy.
  std::vector<double> out = **shifted;
  if (out.empty()) {
    double ratio = req.baseHz > 0 ? req.wantHz / req.baseHz : 1;
    if (!(ratio > 0)) ratio = 1;
    out = Resample(std::span(req.smp).first(req.used), ratio);
  }
  if (req.synthMix > 0 && !out.empty()) {
    mixSynthLayer(out, req.curve, static_cast<int>(kRenderRate), req.wantHz, req.synthMix);
  }
  job.ok = !out.empty();
  job.out = std::move(out);
}

// The order the workers take requests in: each sample's first request, then the rest in
// note order. The workers first analyse different samples side by side, and a later note of
// a sample seldom waits for an analysis that another worker is still making.
std::vector<size_t> firstUseOfEachSampleFirst(const std::vector<renderReq>& reqs) {
  std::vector<size_t> order, later;
  order.reserve(reqs.size());
  std::unordered_set<std::string_view> seen;
  for (size_t r = 0; r < reqs.size(); ++r) {
    (seen.insert(reqs[r].sampleKey).second ? order : later).push_back(r);
  }
  order.insert(order.end(), later.begin(), later.end());
  return order;
}

// Runs the tool requests on the worker pool; each job slot is written by one worker only.
// When the system refuses a thread the pool goes on with those it has (or this thread alone);
// an exception in a worker (out of memory) stops the others and is rethrown here.
void runWorkers(const std::vector<renderReq>& reqs, const std::vector<size_t>& jobOfReq,
                std::vector<noteJob>& jobs, WorkProgress* progress) {
  const int workers = rendererWorkers(processorCount(), static_cast<int>(reqs.size()));
  const std::vector<size_t> order = firstUseOfEachSampleFirst(reqs);
  std::atomic<size_t> next{0};
  std::mutex failureMu;
  std::exception_ptr failure;
  auto work = [&] {
    try {
      for (size_t i = next.fetch_add(1); i < order.size(); i = next.fetch_add(1)) {
        const size_t r = order[i];
        renderOne(reqs[r], jobs[jobOfReq[r]]);
        advance(progress);
      }
    } catch (...) {
      next.store(reqs.size());
      std::lock_guard lock(failureMu);
      if (!failure) failure = std::current_exception();
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(workers);
  for (int w = 0; w < workers; ++w) {
    try {
      pool.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  if (pool.empty()) work();
  for (std::thread& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
}

// Renders the batch's tool requests (counting each on progress), adds its pieces into mix in
// note order, counts its failures and empties it.
void finishBatch(noteBatch& batch, MixBuffer& mix, NoteFailures& failures,
                 WorkProgress* progress) {
  if (!batch.reqs.empty()) runWorkers(batch.reqs, batch.jobOfReq, batch.jobs, progress);
  size_t failed = 0;
  std::string first;
  for (const noteJob& job : batch.jobs) {
    if (job.ok) mix.add(static_cast<size_t>(job.begin), job.out);
    if (!job.error.empty() && failed++ == 0) first = job.error;
  }
  failures.add(batch.reqs.size(), failed, first);
  batch = noteBatch{};
}

// The first outLen samples of Resample(smp, ratio), resampling only the input they need.
std::vector<double> resampleHead(std::span<const double> smp, double ratio, size_t outLen) {
  const double need = std::floor(static_cast<double>(outLen) * ratio) + 2;
  if (need < static_cast<double>(smp.size())) smp = smp.first(static_cast<size_t>(need));
  std::vector<double> y = Resample(smp, ratio);
  if (y.size() > outLen) y.resize(outLen);
  return y;
}

}  // namespace

void NoteFailures::add(size_t sentNotes, size_t failedNotes, const std::string& error) {
  if (failed == 0 && failedNotes > 0) first = error;
  sent += sentNotes;
  failed += failedNotes;
}

int rendererWorkers(int processors, int requests) {
  int workers = std::clamp(processors, 1, 8);
  return std::max(1, std::min(workers, requests));
}

std::vector<uint8_t> SynthesizeWithBank(const Project& p, Voicebank& vb, NoteFailures* failures,
                                        WorkProgress* progress) {
  const double spb = p.SecondsPerBeat();
  MixBuffer mix(renderBufferSamples(p.Duration()));
  const long end = static_cast<long>(mix.size());
  const std::vector<Note>& notes = p.Notes;
  const bool debug = debugOn();
  const bool useTool = WorldReady();
  noteBatch batch;
  NoteFailures seen;
  std::string prevVowel = "-";
  int misses = 0;

  for (size_t i = 0; i < notes.size(); ++i) {
    const Note& note = notes[i];
    // Past the length cap nothing of the note would be heard.
    if (samplesAt(note.Beat * spb) >= end) {
      advance(progress);
      continue;
    }
    const Note* prev = i > 0 ? &notes[i - 1] : nullptr;
    const OtoEntry* entry = vb.ResolveVCV(prevVowel, note.Lyric, static_cast<int>(note.Pitch));
    if (!entry) {
      ++misses;
      prevVowel = "-";
      advance(progress);
      continue;
    }
    prevVowel = NoteVowel(note.Lyric);
    if (prevVowel.empty()) prevVowel = "-";
    const std::span<const double> smp = vb.Sample(*entry);
    if (debug) {
      Log("  [调试] {} prev={} -> alias={}  采样 {} 点 ({:.0f} ms)", PadRight(note.Lyric, 4),
          PadRight(prevVowel, 2), Quote(entry->Alias), smp.size(),
          static_cast<double>(smp.size()) / kRenderRate * 1000);
    }
    if (smp.empty()) {
      ++misses;
      advance(progress);
      continue;
    }
    const double wantHz = midiToHz(static_cast<double>(note.Pitch));
    double baseHz = vb.SampleF0(*entry);
    if (baseHz < 40) baseHz = midiToHz(vb.BasePitch);
    double ratio = wantHz / baseHz;
    if (!(ratio > 0)) ratio = 1;

    // Touching notes start their sample a preutterance early; after a rest, on the beat.
    const double noteSec = std::min(note.Length * spb, kMaxRenderSec);
    double preSec = 0;
    long begin = samplesAt(note.Beat * spb);
    if (!prev || prev->End() >= note.Beat - 0.01) {
      preSec = entry->Preutter / 1000;
      if (!(std::abs(preSec) <= kMaxRenderSec)) preSec = 0;  // an absurd oto value
      begin -= samplesAt(preSec);
    }
    if (begin < 0) {
      preSec = note.Beat * spb;
      begin = 0;
    }
    noteJob& job = batch.jobs.emplace_back();
    job.begin = begin;

    if (useTool && noteSec > 0) {
      // The whole sample goes with the request, with the part the note sings: the built-in
      // engine then analyses a sample once for notes of every length.
      const std::size_t used = notePart(smp, noteSec);
      if (debug) {
        const double usedSec = static_cast<double>(used) / kRenderRate;
        Log("  [调试]   -> 实际用 {} 点 ({:.0f} ms), 音符 {:.0f} ms, 伸缩比 {:.2f}x {}", used,
            usedSec * 1000, noteSec * 1000, usedSec / noteSec, used < smp.size() ? "(已裁剪)" : "");
      }
      renderReq req;
      req.sampleKey = vb.SampleKey(*entry);
      req.smp.assign(smp.begin(), smp.end());  // a private copy: the bank's stays unchanged
      req.used = used;
      req.wantHz = wantHz;
      req.wantSec = preSec + noteSec;
      req.curve = buildPitchCurvePre(note, prev, preSec + noteSec, 1.7 * i, preSec);
      req.synthMix = curParams().Get("synth_mix");
      req.baseHz = baseHz;
      batch.samples += req.smp.size() + static_cast<size_t>(std::max(0L, samplesAt(req.wantSec)));
      batch.reqs.push_back(std::move(req));
      batch.jobOfReq.push_back(batch.jobs.size() - 1);
    } else {
      // Only what can land in the buffer is resampled: the note's own length, and never past
      // the buffer's end.
      const size_t room = end > begin ? static_cast<size_t>(end - begin) : 0;
      const size_t wantLen = static_cast<size_t>(std::max(0L, samplesAt(noteSec)));
      std::vector<double> y =
          resampleHead(smp, ratio, wantLen > 0 ? std::min(wantLen, room) : room);
      for (size_t j = 1; j < y.size(); ++j) y[j] = y[j - 1] + (y[j] - y[j - 1]) * 0.5;
      batch.samples += y.size();
      job.out = std::move(y);
      job.ok = true;
      advance(progress);
    }
    if (batch.samples >= kBatchSamples) finishBatch(batch, mix, seen, progress);
  }
  finishBatch(batch, mix, seen, progress);

  if (misses > 0) Log("声库缺 {} 个音节", misses);
  auto [vcvHits, headHits] = vb.VCVStats();
  if (vcvHits + headHits > 0) Log("连音(VCV): 命中 {} 次 / 句首 {} 次", vcvHits, headHits);
  if (int hits = vb.PrefixHits(); hits > 0) Log("音高前缀(prefix.map): 命中 {} 次", hits);
  if (failures) failures->add(seen.sent, seen.failed, seen.first);
  return std::move(mix).pack();
}

}  // namespace tv
