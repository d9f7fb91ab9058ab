// Process start-up shared by the late tools and the editor.
#pragma once

namespace tv::cli {

// Builds the process-wide tables and caches in their fixed order, then applies the
// voice-parameter overrides from the environment.
void StaticInit();

// WORLD probe, settings, folders, bank scan and default bank.
void CommonStartup();

}  // namespace tv::cli
