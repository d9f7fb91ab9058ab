// The bottom tool bar's menus: the pitch-curve tools (index = Game::pitTool) with their
// icons, and the AI assist modes (index = Game::aiMode).
#pragma once

#include <array>
#include <string_view>

namespace tv::editor {

struct PitToolInfo {
  std::string_view name;
  int icon;  // drawToolIcon kind
};

inline constexpr std::array<PitToolInfo, 6> pitTools = {{{"自由绘制", 1},
                                                         {"直线", 2},
                                                         {"S曲线", 3},
                                                         {"正弦", 4},
                                                         {"平滑", 5},
                                                         {"音高点", 6}}};

inline constexpr std::array<std::string_view, 2> aiModes = {"音频转音高", "音频转歌词"};

}  // namespace tv::editor
