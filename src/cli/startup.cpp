#include "cli/startup.h"

#include "core/settings.h"

namespace tv::cli {

void StaticInit() {
  // Each subsystem's tables are touched here, in the order the program relies on.
}

void CommonStartup() {
  // From here on the loaded settings are the one shared record.
  AppSettings() = LoadSettings();
  AppSettings().EnsureDirs();
}

}  // namespace tv::cli
