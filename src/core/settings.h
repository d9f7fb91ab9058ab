// The user's preferences (settings.json in the working folder) and the one process-wide
// record AppSettings() that the editor changes and the render threads read. Every field is
// safe to read on one thread while another replaces it: the flags are atomics and the texts
// sit behind their own lock, so readers always see a whole old or a whole new value.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/shell.h"

namespace tv {

// A text field shared between threads; reads return a copy.
class SharedString {
 public:
  SharedString(std::string value = {}) : value_(std::move(value)) {}
  SharedString(const char* value) : value_(value) {}
  SharedString(const SharedString& other) : value_(other.get()) {}
  SharedString& operator=(const SharedString& other) {
    if (this != &other) set(other.get());
    return *this;
  }
  SharedString& operator=(std::string value) {
    set(std::move(value));
    return *this;
  }
  SharedString& operator=(const char* value) { return *this = std::string(value); }

  std::string get() const {
    std::lock_guard lock(mu_);
    return value_;
  }
  void set(std::string value) {
    std::lock_guard lock(mu_);
    value_ = std::move(value);
  }
  operator std::string() const { return get(); }
  bool empty() const { return get().empty(); }
  friend bool operator==(const SharedString& a, std::string_view b) { return a.get() == b; }

 private:
  mutable std::mutex mu_;
  std::string value_;
};

inline constexpr const char* kSettingsFile = "settings.json";
inline constexpr const char* kDefaultModelHost = "https://hf-mirror.com";

struct Settings {
  std::atomic<bool> ShowPortrait{true};   // portrait in the editor
  std::atomic<bool> UseAIAssist{true};    // automatic portamento/vibrato and the assist menu
  std::atomic<bool> FastRender{true};     // faster previews, larger mix cache
  SharedString Engine{"world"};           // "world" or "diffsinger"
  SharedString VoicebankDir{"voicebanks"};
  SharedString ExportDir{"exports"};
  std::atomic<bool> ExportTracks{false};  // export also writes one WAV per track
  SharedString Singer;                    // bank folder new projects start with; empty: any
  // Where models are downloaded from: host / owner / repository / "resolve/main" / file. A
  // repository whose owner is empty has no download address (its model is placed by hand).
  SharedString ModelHost{kDefaultModelHost};
  SharedString OwnerSileroVAD;  // repository "silero-vad"
  SharedString OwnerHTDemucs;   // repository "htdemucs-onnx"
  SharedString OwnerOnnxRVC;    // repository "onnx_rvc"

  Settings() = default;
  Settings(const Settings& other) { *this = other; }
  // Field by field; each field changes atomically, the record as a whole does not.
  Settings& operator=(const Settings& other);

  // Writes settings.json in the working folder (temporary file + rename).
  Status Save() const;
  // Creates VoicebankDir, ExportDir and "projects" (each when not empty); ignores failures.
  void EnsureDirs() const;
  // Display name of the engine: "DiffSinger" or "WORLD".
  std::string EngineName() const;
  // ExportDir joined with name.
  std::string ExportPath(std::string_view name) const;
  // The configured owner of a model repository ("silero-vad", "htdemucs-onnx", "onnx_rvc");
  // empty when unknown.
  std::string ModelOwner(std::string_view repo) const;
};

Settings DefaultSettings();
// The process-wide settings: the defaults until start-up assigns the loaded ones.
Settings& AppSettings();
// settings.json over the defaults; never fails (a missing file is created with the defaults,
// a malformed one gives the defaults and is kept).
Settings LoadSettings();

}  // namespace tv
