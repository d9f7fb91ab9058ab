// Starting the editor: font, audio output, window, and the start-up hooks that let a test or
// a user open a page, a project, a selection or the lyric box directly.
#pragma once

#include <functional>
#include <string>

#include "core/error.h"
#include "editor/game.h"

namespace tv::editor {

// Reads one environment variable; empty when unset.
using EnvReader = std::function<std::string(const char* name)>;
std::string ReadEnv(const char* name);

// Finds the text face and makes it the shared face source (logged either way).
void loadFont();

// The five demo notes, the start-up hooks (TOLVARINE_PAGE, _OPEN, _SEL, _MULTI,
// _EDITLYRIC) and the history reset, applied to game in that order.
void PrepareGame(Game& game, const EnvReader& env = ReadEnv);

// Loads the font, opens the audio output, prepares the one Game and runs the window loop
// until the window closes or the Game quits. An error means the window could not run.
// openPath, when given, is a project or UTAU sequence file to open (as TOLVARINE_OPEN does).
Status LaunchEditor(const std::string& openPath = {});

}  // namespace tv::editor
