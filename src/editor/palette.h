// The editor's named colours, shared by every page and panel.
#pragma once

#include "platform/canvas.h"

namespace tv::editor {

using platform::Color;

inline constexpr Color colBg{250, 250, 251, 255};       // window background
inline constexpr Color colPanel{255, 255, 255, 255};    // bars, panels, dialogs
inline constexpr Color colLine{214, 218, 224, 255};     // borders, octave and bar lines
inline constexpr Color colLine2{238, 240, 244, 255};    // semitone and quarter-beat lines
inline constexpr Color colNote{126, 199, 240, 255};     // note fill, notice outline
inline constexpr Color colNoteSel{58, 160, 216, 255};   // selected note fill
inline constexpr Color colText{26, 26, 28, 255};
inline constexpr Color colDim{124, 129, 138, 255};      // secondary text and icons
inline constexpr Color colPlay{229, 72, 77, 255};       // play head
inline constexpr Color colBtn{244, 246, 249, 255};      // plain button face
inline constexpr Color colCurve{245, 197, 24, 255};     // outline of secondary selected notes
inline constexpr Color colAccent{20, 20, 24, 255};      // active/hovered elements, caret
inline constexpr Color colHover{242, 243, 245, 255};    // hovered button face
inline constexpr Color colSubtle{247, 248, 250, 255};   // inactive tool buttons, input fields
inline constexpr Color colRec{214, 60, 66, 255};        // recording indicator
inline constexpr Color cardBg{255, 255, 255, 255};
inline constexpr Color cardBgHot{246, 246, 247, 255};
inline constexpr Color cardBgCur{250, 250, 251, 255};
inline constexpr Color cardLine{20, 20, 24, 255};
inline constexpr Color cardLineHot{20, 20, 24, 255};
inline constexpr Color cardTagBg{240, 241, 243, 255};
inline constexpr Color cardTagFg{20, 20, 24, 255};

inline constexpr Color colWhite{255, 255, 255, 255};

}  // namespace tv::editor
