// A few string metadata values read straight from an ONNX file's bytes, without the runtime
// and without parsing the protobuf: used for the speech model's feature settings.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace tv {

// Looks for the keys neg_mean, inv_stddev, lfr_window_size, lfr_window_shift and vocab_size
// as metadata entries (key bytes followed by the value field). Files over 512 KiB are
// searched in their first and last 256 KiB. Missing keys are absent; an unreadable file
// gives an empty map.
std::map<std::string, std::string> readONNXMeta(const std::string& path);

// The same scan over bytes already in memory.
std::map<std::string, std::string> scanONNXMeta(std::string_view buffer);

}  // namespace tv
