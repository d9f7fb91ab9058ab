// Installing a bank from anywhere on disk into the bank folder (a directory link when the
// file system allows one, so nothing is copied; a copy otherwise) and removing installed
// banks, never anything outside the bank folder.
#pragma once

#include <string>
#include <vector>

#include "core/error.h"

namespace tv {

// Installs the bank at srcDir, or the largest bank directly inside it under srcDir's name.
// Returns the installed name (one).
Result<std::vector<std::string>> InstallVoicebank(const std::string& srcDir);

// Removes an installed bank. The path is cleaned and its parent's links resolved before the
// check, so "voicebanks/../x" or a linked parent pointing elsewhere is refused. For a linked
// bank only the link goes; the linked folder stays.
Status RemoveVoicebank(const std::string& dir);

Result<std::string> installOneAs(const std::string& src, const std::string& root,
                                 const std::string& name);
Result<std::string> installOne(const std::string& src, const std::string& root);
Status createJunction(const std::string& link, const std::string& target);
bool isJunction(const std::string& path);
Status copyDir(const std::string& src, const std::string& dst);

}  // namespace tv
