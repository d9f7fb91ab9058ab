// The option table. Rows are added by the group files that implement them (tools_*.cpp);
// within a phase, options are tested in table order.
#include "cli/dispatch.h"
#include "cli/tools.h"

namespace tv::cli {

namespace {

// Each row holds the flag, a number, the phase, the handler, the argument text and the Chinese
// description. The number equals the count of arguments written outside square brackets:
// --morphbank has 3 for BANK DONOR DEST, with [ALPHA] left out, and --makebank has 0 because [DIR]
// may be absent. Keep the two in step when a handler's arguments change. Early rows stand together
// before the Late ones, so a new row belongs in its phase's block. constexpr makes the array a
// compile-time constant, so no start-up code has to run before it is read.
constexpr Option kOptions[] = {
    // Early: bank tools that need nothing loaded.
    {"--cleanbank", 2, Phase::Early, RunCleanBank, "BANK DEST [CUTOFF] [STRENGTH]",
     "高通滤波（可选降噪）并归一化，复制声库到 DEST"},
    {"--morphbank", 3, Phase::Early, RunMorphBank, "BANK DONOR DEST [ALPHA]",
     "混合两个声库的音色，生成新声库 DEST 及其 oto.ini"},
    {"--synthbank", 1, Phase::Early, RunSynthBank, "BANK [DEST] [MIX]",
     "与跟随音高的合成音混合，生成合成声库"},
    {"--autooto", 1, Phase::Early, RunAutoOto, "BANK", "为单音节 WAV 文件夹生成 oto.ini"},
    {"--makedataset", 2, Phase::Early, RunMakeDataset, "DIR COUNT [SEED] [BANK]",
     "用 UTAU 声库渲染随机乐句，导出训练数据集"},
    {"--makebank", 0, Phase::Early, RunMakeBank, "[DIR]", "用内置声音生成 45 音节的测试声库"},
    {"--checkbank", 1, Phase::Early, RunCheckBank, "BANK [--fix]",
     "检查 UTAU 或 DiffSinger 声库；--fix 把可修正的 oto.ini 写成 oto.ini.fixed"},
    // Late: after the common start-up.
    {"--ds", 1, Phase::Late, RunDS, "BANK", "检查 DiffSinger 声库与词典"},
    {"--dsrender", 1, Phase::Late, RunDSRender, "BANK [OUT.wav]",
     "用 DiffSinger 声库唱一句「你好世界」"},
    {"--install", 1, Phase::Late, RunInstall, "FOLDER", "安装声库到 voicebanks/"},
    {"--remove", 1, Phase::Late, RunRemove, "voicebanks/BANK", "删除已安装的声库"},
    {"--switchtest", 0, Phase::Late, RunSwitchTest, "", "用前两个 UTAU 声库各渲染一句并比较"},
    {"--rvc", 2, Phase::Late, RunRvc, "IN.wav OUT.wav [SEMITONES]", "RVC 音色转换"},
    {"--demucs", 2, Phase::Late, RunDemucs, "IN.wav OUTDIR [STEM…]",
     "HTDemucs 分离鼓、贝斯、其他与人声"},
    {"--vad", 1, Phase::Late, RunVad, "IN.wav", "列出语音片段（Silero VAD）"},
    {"--stt", 1, Phase::Late, RunStt, "IN.wav [LANGUAGE]",
     "识别歌词（SenseVoice），文本输出到标准输出"},
    {"--tonotes", 2, Phase::Late, RunToNotes, "IN.wav OUT[.tvr]", "录音转音符并保存为工程"},
    {"--song2project", 2, Phase::Late, RunSongToProject,
     "IN.wav OUT[.tvr] [LANGUAGE] [--solo] [--tempo BPM]",
     "整首歌曲转成工程（分离人声、音符与歌词）"},
    {"--ust", 1, Phase::Late, RunUst, "FILE.ust", "导入 UST 并列出前 15 个音符"},
    {"--import", 2, Phase::Late, RunImport, "IN OUT.tvr",
     "把 MIDI（.mid）、MusicXML（.musicxml .xml .mxl）或 UST 文件导入为工程"},
    {"--export", 2, Phase::Late, RunExport, "SONG.tvr OUT.mid|OUT.ust",
     "把工程导出为 MIDI 或 UST（每条音轨一个 UST 文件）"},
    {"--render", 2, Phase::Late, RunRender, "SONG.tvr OUT.wav [BANK]",
     "以完整质量渲染工程（BANK 为 ds 时用 DiffSinger）"},
    {"--art", 0, Phase::Late, RunArt, "[BANK]", "列出声库的立绘与头像"},
    {"--banks", 0, Phase::Late, RunBanks, "", "列出已安装的声库"},
    {"--f0", 1, Phase::Late, RunF0, "IN.wav", "RMVPE 音高与切分出的音符"},
    {"--mic", 0, Phase::Late, RunMic, "[SECONDS]", "麦克风录音并列出唱出的音符"},
    {"--mic-devices", 0, Phase::Late, RunMicDevices, "", "列出录音设备"},
    {"--sing", 1, Phase::Late, RunSing, "IN.wav", "录音转音符后用 DiffSinger 重新演唱"},
    {"--bench", 0, Phase::Late, RunBench, "[SONG.tvr]", "渲染计时与缓存统计"},
    {"--compare", 0, Phase::Late, RunCompare, "", "渲染 C4 与 C5 到 compare.wav"},
    {"--dump", 0, Phase::Late, RunDump, "", "渲染四个音符到 out.wav"},
};

}  // namespace

// The array sits in an unnamed namespace, so other source files reach it through this view. Static
// storage keeps the span valid for the whole run, and its length comes from the array type, so a
// new row needs no count updated.
std::span<const Option> OptionTable() { return kOptions; }

}  // namespace tv::cli
