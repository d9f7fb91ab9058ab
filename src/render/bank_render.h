// The bank renderer: sings one track's notes with a UTAU bank. Each note's oto entry is cut,
// placed so that its preutterance falls before the note, and brought to the note's pitch and
// length, through the WORLD bridge along the note's pitch curve (on a pool of up to eight
// workers) or, without it, by plain resampling. Notes are rendered and mixed in batches, so a
// render's memory follows the song's length, not its number of notes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bank/voicebank.h"
#include "core/model.h"
#include "core/work_progress.h"
#include "world/curve_point.h"

namespace tv {

// One note's request to a worker.
struct renderReq {
  std::string sampleKey;          // Voicebank::SampleKey of the entry, part of the WORLD cache key
  std::vector<double> smp;        // the entry's sample at 44 100 Hz, owned by the request
  std::size_t used = 0;           // how much of it the note sings (notePart)
  double wantHz = 0;              // the note's frequency
  double wantSec = 0;             // preutterance plus the note's length
  std::vector<CurvePoint> curve;  // over wantSec; empty when flat
  double synthMix = 0;            // synthetic-layer amount when the request was made
  double baseHz = 0;              // the sample's own pitch, for the resampling fallback
};

// One note's rendered piece.
struct noteJob {
  long begin = 0;  // buffer index of its first sample
  std::vector<double> out;
  bool ok = false;    // mixed only when true
  std::string error;  // why the vocoder failed on it; empty when it did not
};

// What became of the notes sent to the vocoder (or to a DiffSinger pipeline), summed over a
// render's tracks.
struct NoteFailures {
  size_t sent = 0;    // notes sent
  size_t failed = 0;  // of those, notes left silent because their run failed
  std::string first;  // the first failure's text, in note order
  void add(size_t sentNotes, size_t failedNotes, const std::string& error);
};

// Renders p's working notes (sorted by beat) with vb as rendered audio. Notes starting past
// the render's length cap are skipped before any work. Failed vocoder runs leave their notes
// silent and are added to *failures when given. Every note, sung or skipped, is counted on
// *progress when given (its total is the caller's to set). Throws std::bad_alloc when memory
// runs out.
std::vector<uint8_t> SynthesizeWithBank(const Project& p, Voicebank& vb,
                                        NoteFailures* failures = nullptr,
                                        WorkProgress* progress = nullptr);

// Number of tool workers for `requests` requests on a machine with `processors` logical
// processors: at most 8, at least 1, never more than the requests.
int rendererWorkers(int processors, int requests);

}  // namespace tv
