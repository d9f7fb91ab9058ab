// The toolbox page's cards: one row per audio tool, in groups. Adding a tool is one row here
// plus the job its action tag starts (checkPickedDir).
#pragma once

#include <string_view>
#include <vector>

namespace tv::editor {

struct toolboxTool {
  std::string_view Name;
  std::string_view Desc;
  int Icon;                 // drawToolboxIcon kind
  std::string_view Action;  // the tag its file dialog posts on pickedCh
  bool (*NeedFunc)();       // readiness test; none means always ready
  std::string_view NeedHint;
  // Catalogue keys of the models the tool needs, "|" between them; a press on the missing
  // card fetches the first one absent.
  std::string_view ModelKey;
};

struct toolboxGroup {
  std::string_view Title;
  std::vector<toolboxTool> Tools;
};

const std::vector<toolboxGroup>& toolboxGroups();
// The top y of each card, group by group, built once.
const std::vector<std::vector<double>>& toolboxRowYs();
// How many of the five models the tools depend on are present.
int dependentModelsReady();
inline constexpr int kDependentModels = 5;

}  // namespace tv::editor
