#include "cli/startup.h"

#include "core/settings.h"
#include "render/formant.h"
#include "render/params.h"

namespace tv::cli {

void StaticInit() {
  // Each subsystem's tables are touched here, in the order the program relies on.
  vowelFormants();
  // The voice-parameter overrides come last, after every table and cache exists.
  ApplyVoiceParamEnv();
}

void CommonStartup() {
  // From here on the loaded settings are the one shared record.
  AppSettings() = LoadSettings();
  AppSettings().EnsureDirs();
}

}  // namespace tv::cli
