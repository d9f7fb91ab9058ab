// MusicXML scores (score-partwise, as score editors export them) as projects: one track per
// part, or per voice of a part that has several; positions counted exactly in divisions,
// which may change mid-piece; ties merged into one note; of a chord only the top note kept;
// rests as gaps; the first verse of the lyrics. A note sung on under a melisma (a lyric's
// <extend/>, or a note without a lyric straight after a sung one) takes the vowel of the
// syllable before it: あ い う え お ん for kana, a i u e o for romaji; a Chinese character,
// whose vowel only a singer's dictionary knows, is repeated.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "songio/import_report.h"

namespace tv {

// name: the project name when the score has no title (the file's base name).
Result<ImportedSong> MusicXMLToProject(std::string_view xml, const std::string& name);

// The lyric of a note that continues syllable under a melisma (see above).
std::string MelismaLyric(const std::string& syllable);

}  // namespace tv
