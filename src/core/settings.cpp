/*
 * Turns the preferences record into JSON text and back, and holds the process-wide copy. Loading
 * decodes the file into plain locals that start at the defaults, copies them into a record once
 * the whole object has decoded, then repairs empty folders and unknown engines in memory. Saving
 * finishes the text before it touches the file. One table of owner fields serves saving, loading
 * and lookup.
 */
#include "core/settings.h"

#include <filesystem>

#include "core/atomic_file.h"
#include "core/file_io.h"
#include "core/json_reader.h"
#include "core/json_writer.h"

namespace tv {

// Atomics cannot be copied, so each flag is loaded and then stored. The copy constructor comes
// through here too: a field missing from this list would keep its default in a new copy and its
// old value in an assigned record.
Settings& Settings::operator=(const Settings& other) {
  if (this == &other) return *this;
  ShowPortrait = other.ShowPortrait.load();
  UseAIAssist = other.UseAIAssist.load();
  FastRender = other.FastRender.load();
  Engine = other.Engine;
  VoicebankDir = other.VoicebankDir;
  ExportDir = other.ExportDir;
  ExportTracks = other.ExportTracks.load();
  Singer = other.Singer;
  ModelHost = other.ModelHost;
  OwnerSileroVAD = other.OwnerSileroVAD;
  OwnerHTDemucs = other.OwnerHTDemucs;
  OwnerOnnxRVC = other.OwnerOnnxRVC;
  return *this;
}

Settings DefaultSettings() { return Settings(); }

Settings& AppSettings() {
  static Settings settings;
  return settings;
}

namespace {

// The owner fields by repository name, in the order the file lists them.
struct OwnerField {
  const char* repo;
  SharedString Settings::*field;
};
// Entry i pairs with owners[i] in decodeSettings, which lists the same names by hand; reordering
// one without the other would give an owner to the wrong repository.
constexpr OwnerField kOwnerFields[] = {{"silero-vad", &Settings::OwnerSileroVAD},
                                       {"htdemucs-onnx", &Settings::OwnerHTDemucs},
                                       {"onnx_rvc", &Settings::OwnerOnnxRVC}};

Result<std::string> encodeSettings(const Settings& s) {
  JsonWriter w;
  w.BeginObject();
  w.Key("show_portrait");
  w.Bool(s.ShowPortrait);
  w.Key("use_ai_assist");
  w.Bool(s.UseAIAssist);
  w.Key("fast_render");
  w.Bool(s.FastRender);
  w.Key("engine");
  w.String(s.Engine.get());
  w.Key("voicebank_dir");
  w.String(s.VoicebankDir.get());
  w.Key("export_dir");
  w.String(s.ExportDir.get());
  // Later additions are written only when set, so untouched files keep their old form.
  if (s.ExportTracks) {
    w.Key("export_tracks");
    w.Bool(true);
  }
  if (std::string singer = s.Singer.get(); !singer.empty()) {
    w.Key("singer");
    w.String(singer);
  }
  // Leaving out a host equal to the default lets such a file follow a later change of
  // kDefaultModelHost.
  if (!(s.ModelHost == kDefaultModelHost)) {
    w.Key("model_host");
    w.String(s.ModelHost.get());
  }
  bool anyOwner = false;
  // One set owner brings out the whole group, with the unset ones written as empty strings.
  for (const OwnerField& o : kOwnerFields) anyOwner = anyOwner || !(s.*o.field).empty();
  if (anyOwner) {
    w.Key("model_owners");
    w.BeginObject();
    for (const OwnerField& o : kOwnerFields) {
      w.Key(o.repo);
      w.String((s.*o.field).get());
    }
    w.EndObject();
  }
  w.EndObject();
  return w.Finish();
}

}  // namespace

Status Settings::Save() const {
  Result<std::string> text = encodeSettings(*this);
  if (!text) return text.error();
  return WriteFileAtomic(kSettingsFile, *text);
}

void Settings::EnsureDirs() const {
  // get() returns copies, so no field's lock is held while folders are made.
  for (const std::string& dir : {VoicebankDir.get(), ExportDir.get(), std::string("projects")}) {
    if (!dir.empty()) (void)MakeDirs(dir);
  }
}

std::string Settings::EngineName() const { return Engine == "diffsinger" ? "DiffSinger" : "WORLD"; }

std::string Settings::ModelOwner(std::string_view repo) const {
  for (const OwnerField& o : kOwnerFields) {
    if (repo == o.repo) return (this->*o.field).get();
  }
  return "";
}

std::string Settings::ExportPath(std::string_view name) const {
  return JoinPath(ExportDir.get(), name);
}

namespace {

// The file's values over the defaults, or none when the text does not decode.
std::optional<Settings> decodeSettings(std::string_view text) {
  Result<Json> doc = ParseJson(text);
  // The text null parses without error but holds no object, so it counts as undecodable.
  if (!doc || doc->is_null()) return std::nullopt;
  Settings s;
  // The decoders write through bool& and std::string&, which atomics and SharedString cannot bind
  // to. These locals start at the defaults, so a key the file omits leaves its value standing.
  bool showPortrait = s.ShowPortrait, useAI = s.UseAIAssist, fast = s.FastRender,
       tracks = s.ExportTracks;
  std::string engine = s.Engine, banks = s.VoicebankDir, exports = s.ExportDir, singer;
  std::string host = s.ModelHost;
  std::string owners[std::size(kOwnerFields)];
  auto boolField = [](std::string_view key, bool& out) {
    // The callback keeps a reference to out, so the local behind it must outlive the DecodeObject
    // call.
    return JsonField{key,
                     [&out](const Json& v, const std::string& w) { return DecodeBool(v, w, out); }};
  };
  auto stringField = [](std::string_view key, std::string& out) {
    return JsonField{
        key, [&out](const Json& v, const std::string& w) { return DecodeString(v, w, out); }};
  };
  Status st = DecodeObject(*doc, "",
                           {boolField("show_portrait", showPortrait),
                            boolField("use_ai_assist", useAI), boolField("fast_render", fast),
                            stringField("engine", engine), stringField("voicebank_dir", banks),
                            stringField("export_dir", exports),
                            boolField("export_tracks", tracks), stringField("singer", singer),
                            stringField("model_host", host),
                            JsonField{"model_owners", [&](const Json& v, const std::string& w) {
                                        return DecodeObject(v, w,
                                                            {stringField("silero-vad", owners[0]),
                                                             stringField("htdemucs-onnx", owners[1]),
                                                             stringField("onnx_rvc", owners[2])});
                                      }}});
  // One bad value discards the whole file, so a half-loaded record never gets out.
  if (!st) return std::nullopt;
  s.ShowPortrait = showPortrait;
  s.UseAIAssist = useAI;
  s.FastRender = fast;
  s.Engine = engine;
  s.VoicebankDir = banks;
  s.ExportDir = exports;
  s.ExportTracks = tracks;
  s.Singer = singer;
  s.ModelHost = host;
  for (size_t i = 0; i < std::size(kOwnerFields); ++i) s.*kOwnerFields[i].field = owners[i];
  return s;
}

}  // namespace

Settings LoadSettings() {
  Settings s = DefaultSettings();
  Result<std::string> text = ReadFileBytes(kSettingsFile, kSettingsFileLimit);
  if (!text) {
    // Only a missing file is created; one that exists but cannot be read is left alone.
    std::error_code ec;
    // symlink_status looks at the link itself, so a dangling link counts as existing and is not
    // replaced.
    if (!std::filesystem::exists(std::filesystem::symlink_status(kSettingsFile, ec)))
      (void)s.Save();
    return s;
  }
  std::optional<Settings> loaded = decodeSettings(*text);
  if (!loaded) return DefaultSettings();
  s = *loaded;
  // Repairs for this run only; the file keeps what the user wrote.
  if (s.VoicebankDir.empty()) s.VoicebankDir = "voicebanks";
  if (s.ExportDir.empty()) s.ExportDir = "exports";
  // The comparison is exact: "DiffSinger" in the file runs as "world".
  if (!(s.Engine == "world") && !(s.Engine == "diffsinger")) s.Engine = "world";
  return s;
}

}  // namespace tv
