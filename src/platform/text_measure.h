// How wide a text is drawn with the current face, so labels can be centred and carets put
// after the last character. Without a face nothing is drawn; the width is then the old
// estimate of one em per character.
#pragma once

#include <string_view>

namespace tv::platform {

double TextWidth(std::string_view text, double size_px);

}  // namespace tv::platform
