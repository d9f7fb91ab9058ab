// The bank renderer: sings one track's notes with a UTAU bank. Each note's oto entry is cut,
// placed so that its preutterance falls before the note, and brought to the note's pitch and
// length, through the WORLD bridge along the note's pitch curve (on a pool of up to eight
// workers) or, without it, by plain resampling.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bank/voicebank.h"
#include "core/model.h"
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
  bool ok = false;  // mixed only when true
};

// Renders p's working notes (sorted by beat) with vb as rendered audio.
std::vector<uint8_t> SynthesizeWithBank(const Project& p, Voicebank& vb);

// Number of tool workers for `requests` requests on a machine with `processors` logical
// processors: at most 8, at least 1, never more than the requests.
int rendererWorkers(int processors, int requests);

}  // namespace tv
