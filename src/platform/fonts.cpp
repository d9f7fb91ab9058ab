/*
 * Finds a usable Chinese font and holds its bytes for the whole process. FontCandidates() lists
 * the paths, LoadFaceSource() returns the first that opens as a font, and SetFaceSource()
 * publishes a source separately, so loading alone changes nothing for readers. A mutex guards only
 * the shared pointer; the source behind it is const.
 */
#include "platform/fonts.h"

#include <SDL2/SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <mutex>

#include "core/file_io.h"

namespace tv::platform {

namespace {

std::mutex faceMu;
std::shared_ptr<const FaceSource> faceSource;

// The face fontconfig prefers for Simplified Chinese, when it has the glyphs we show.
std::string fontconfigChinese() {
  if (!FcInit()) return "";
  std::string path;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(":lang=zh-cn"));
  if (!pattern) return "";
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  if (match) {
    FcChar8* file = nullptr;
    FcCharSet* chars = nullptr;
    // FcFontMatch returns the closest font even if it lacks Chinese, so two sample characters are
    // checked as well.
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
        FcPatternGetCharSet(match, FC_CHARSET, 0, &chars) == FcResultMatch &&
        FcCharSetHasChar(chars, U'汐') && FcCharSetHasChar(chars, U'歌')) {
      // The file string belongs to match and must be copied before the pattern is destroyed.
      path = reinterpret_cast<const char*>(file);
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return path;
}

bool ensureTtf() {
  // The static runs the initialisation once, even with several threads, and a failure is
  // remembered rather than retried.
  static const bool ok = TTF_WasInit() || TTF_Init() == 0;
  return ok;
}

}  // namespace

std::vector<std::string> FontCandidates() {
  std::vector<std::string> out = {"C:\\Windows\\Fonts\\simhei.ttf", "C:\\Windows\\Fonts\\Deng.ttf",
                                  "C:\\Windows\\Fonts\\simkai.ttf", "C:\\Windows\\Fonts\\msyh.ttc"};
  if (std::string fc = fontconfigChinese(); !fc.empty()) out.push_back(fc);
  out.push_back("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc");
  return out;
}

Result<std::shared_ptr<const FaceSource>> LoadFaceSource(std::span<const std::string> candidates) {
  if (!ensureTtf()) return Error(std::string("SDL_ttf 初始化失败: ") + TTF_GetError());
  for (const std::string& path : candidates) {
    auto read = ReadFileBytes(path, kFontFileLimit);
    if (!read) continue;
    auto source = std::make_shared<FaceSource>();
    source->path = path;
    source->bytes.assign(read->begin(), read->end());
    if (source->bytes.empty()) continue;
    SDL_RWops* rw =
        SDL_RWFromConstMem(source->bytes.data(), static_cast<int>(source->bytes.size()));
    // Opening at size 12 is only a trial parse. The 1 hands rw to SDL_ttf, which closes it on
    // failure too.
    TTF_Font* face = rw ? TTF_OpenFontIndexRW(rw, 1, 12, 0) : nullptr;
    if (!face) continue;
    TTF_CloseFont(face);
    return std::shared_ptr<const FaceSource>(std::move(source));
  }
  return Error("没有可用的字体");
}

void SetFaceSource(std::shared_ptr<const FaceSource> source) {
  std::lock_guard lock(faceMu);
  faceSource = std::move(source);
}

std::shared_ptr<const FaceSource> CurrentFaceSource() {
  std::lock_guard lock(faceMu);
  // Returning a copy lets a caller keep using its source after another one is set.
  return faceSource;
}

}  // namespace tv::platform
