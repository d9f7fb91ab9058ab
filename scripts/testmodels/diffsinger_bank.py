"""A complete synthetic DiffSinger bank whose models compute simple known functions.

OUT/bank/                 root dsconfig.yaml, phoneme and language tables, acoustic.onnx
OUT/bank/dsdur/           duration models, their config and the lyric dictionary
OUT/bank/dspitch/         pitch models and config
OUT/bank/dsvariance/      variance models and config
OUT/models/dependencies/  tv_vocoder/ (the vocoder the bank names) and a decoy whose name
                          differs only in letter case
OUT/variants/             acoustic models with one fault each, for the bank check-up:
                          acoustic_speaker.onnx has one more input (spk_embed) than the
                          pipeline feeds, acoustic_f0_double.onnx takes f0 as float64,
                          acoustic_mel_renamed.onnx names its output mel_out
OUT/bench_bank/           the same bank naming tv_bench_vocoder/, a HiFi-GAN-shaped network
                          with random weights: the benchmark's stand-in for a real vocoder, so
                          the time spent outside the models is compared with a model that
                          does a vocoder's kind of work (see bench_vocoder)

The maths (T frames, n phonemes, W notes, M = 16 mel bins, hop 512 at 44100 Hz):
  acoustic   mel[t, 0] = f0[t] / 100, mel[t, 1] = breathiness[t], mel[t, 2] = voicing[t],
             other bins 0; fails unless sum(durations) == T (like length regulation)
  vocoder    a sine at (mel[t, 0] + 2.5) * 100 Hz, silent where f0[t] <= 0, plus a DC
             offset of mel[t, 1] + 2.5 (the breathiness), hop samples per frame
  dur_ling   encoder_out[i, :] = tokens[i]; fails unless sum(word_div) == n
  dur        ph_dur_pred = ph_midi - 55
  pitch_ling / var_ling: as dur_ling with ph_dur instead of the word inputs
  pitch      pitch_pred = pitch + 7; fails unless sum(note_dur) == T
  variance   breathiness_pred = 0.25, voicing_pred = 0.5
"""

import json
import sys

import numpy as np
from onnx import helper

from _onnx_helpers import BOOL, DOUBLE, FLOAT, INT64, Graph, cast, unsqueeze, write_text

SAMPLE_RATE = 44100
HOP = 512
MEL_BINS = 16
HIDDEN = 8
PITCH_OFFSET = 7.0
DUR_MIDI_BASE = 55.0
BREATHINESS = 0.25
VOICING = 0.5

VOWELS = ["a", "ai", "an", "ang", "ao", "e", "en", "eng", "i", "ian", "ie", "ir", "o", "ong",
          "u", "v"]
CONSONANTS = ["b", "f", "g", "h", "j", "k", "l", "m", "n", "sh", "t", "w"]
SYMBOLS = ["SP", "AP", "EP"] + CONSONANTS + VOWELS
ENTRIES = {
    "ni": ["n", "i"], "hao": ["h", "ao"], "shi": ["sh", "ir"], "jie": ["j", "ie"],
    "wo": ["w", "o"], "men": ["m", "en"], "tian": ["t", "ian"], "kong": ["k", "ong"],
    "feng": ["f", "eng"], "ai": ["ai"], "a": ["a"], "an": ["an"], "ang": ["ang"],
    "lv": ["l", "v"], "ka": ["k", "a"], "n": ["n"],
}


def zero_contribution(g, *values):
    """0 × sum of each value: keeps inputs live and makes their shapes meet (broadcast)."""
    total = None
    for v in values:
        s = g.op("ReduceSum", cast(g, v, FLOAT), keepdims=0)
        total = s if total is None else g.op("Add", total, s)
    return g.op("Mul", total, g.const(np.float32(0)))


def frames_of(g, ints):
    """Zeros of length sum(ints): adding it to a [1, T] curve fails unless the sum is T."""
    total = g.op("ReduceSum", ints, keepdims=0)
    shape = g.op("Reshape", total, g.const(np.array([1], dtype=np.int64)))
    return g.op("ConstantOfShape", shape, value=helper.make_tensor("zero", FLOAT, [1], [0.0]))


def broadcast_hidden(g, per_phoneme_float):
    return g.op("Mul", unsqueeze(g, per_phoneme_float, [2]),
                g.const(np.ones((1, 1, HIDDEN), dtype=np.float32)))


def one_hot_bin(g, k):
    v = np.zeros((1, 1, MEL_BINS), dtype=np.float32)
    v[0, 0, k] = 1
    return g.const(v)


def acoustic(path, speaker_input=False, f0_type=FLOAT, mel_name="mel"):
    g = Graph("acoustic")
    tokens = g.input("tokens", INT64, [1, "n"])
    languages = g.input("languages", INT64, [1, "n"])
    durations = g.input("durations", INT64, [1, "n"])
    f0 = g.input("f0", f0_type, [1, "T"])
    if f0_type != FLOAT:
        f0 = cast(g, f0, FLOAT)
    breath = g.input("breathiness", FLOAT, [1, "T"])
    voicing = g.input("voicing", FLOAT, [1, "T"])
    gender = g.input("gender", FLOAT, [1, "T"])
    velocity = g.input("velocity", FLOAT, [1, "T"])
    depth = g.input("depth", FLOAT, [1])
    steps = g.input("steps", INT64, [1])
    per_phoneme = g.op("Add", g.op("Add", tokens, languages), durations)
    checked_f0 = g.op("Add", f0, frames_of(g, durations))
    frame_zero = g.op("Mul", g.op("Add", g.op("Add", gender, velocity), checked_f0),
                      g.const(np.float32(0)))
    scalar_zero = zero_contribution(g, per_phoneme, depth, steps)
    if speaker_input:
        spk = g.input("spk_embed", FLOAT, [1, "T", 4])
        scalar_zero = g.op("Add", scalar_zero, zero_contribution(g, spk))
    mel = g.op("Mul", unsqueeze(g, g.op("Div", checked_f0, g.const(np.float32(100))), [2]),
               one_hot_bin(g, 0))
    mel = g.op("Add", mel, g.op("Mul", unsqueeze(g, breath, [2]), one_hot_bin(g, 1)))
    mel = g.op("Add", mel, g.op("Mul", unsqueeze(g, voicing, [2]), one_hot_bin(g, 2)))
    mel = g.op("Add", mel, unsqueeze(g, g.op("Add", frame_zero, scalar_zero), [2]))
    g.output(mel, mel_name, FLOAT, [1, "T", MEL_BINS])
    g.save(path)


def vocoder(path):
    g = Graph("vocoder")
    mel = g.input("mel", FLOAT, [1, "T", MEL_BINS])
    f0 = g.input("f0", FLOAT, [1, "T"])

    def mel_bin(k):
        return g.op("Slice", mel, g.const(np.array([k], dtype=np.int64)),
                    g.const(np.array([k + 1], dtype=np.int64)),
                    g.const(np.array([2], dtype=np.int64)))

    def to_samples(per_frame):  # [1, T, 1] -> [1, T * HOP]
        spread = g.op("Mul", per_frame, g.const(np.ones((1, 1, HOP), dtype=np.float32)))
        return g.op("Reshape", spread, g.const(np.array([1, -1], dtype=np.int64)))

    hz = g.op("Mul", g.op("Add", mel_bin(0), g.const(np.float32(2.5))), g.const(np.float32(100)))
    dc = g.op("Add", mel_bin(1), g.const(np.float32(2.5)))
    gate = unsqueeze(g, cast(g, g.op("Greater", f0, g.const(np.float32(0))), FLOAT), [2])
    # The phase is summed in double precision: a float32 running sum over seconds of samples
    # would quantise each step and bend the pitch the tests measure.
    step = g.op("Mul", cast(g, to_samples(hz), DOUBLE), g.const(np.float64(2 * np.pi / SAMPLE_RATE)))
    phase = g.op("CumSum", step, g.const(np.int64(1)))
    sine = cast(g, g.op("Sin", phase), FLOAT)
    wave = g.op("Add", g.op("Mul", sine, to_samples(gate)), to_samples(dc))
    g.output(wave, "waveform", FLOAT, [1, "S"])
    g.save(path)


BENCH_CHANNELS = [128, 64, 32, 16]  # before and after each x8 upsampling stage (8^3 = HOP)


def bench_vocoder(path):
    """mel, f0 -> waveform through a HiFi-GAN-shaped generator: a pre-convolution, three
    LeakyReLU -> ConvTranspose (x8) -> residual block (two k3 convolutions) stages, a
    post-convolution and tanh. About 4.6 k multiply-adds per output sample: a published
    44.1 kHz NSF-HiFiGAN does roughly a hundred times more, so the benchmark's share of time
    outside the models is an upper bound for a real bank."""
    rng = np.random.default_rng(7)
    g = Graph("bench_vocoder")
    mel = g.input("mel", FLOAT, [1, "T", MEL_BINS])
    f0 = g.input("f0", FLOAT, [1, "T"])

    def conv(x, c_in, c_out, k):
        w = rng.standard_normal((c_out, c_in, k)).astype(np.float32) / np.sqrt(c_in * k)
        return g.op("Conv", x, g.const(w), g.const(np.zeros(c_out, dtype=np.float32)),
                    pads=[k // 2, k // 2])

    def upsample(x, c_in, c_out):  # length x8: (L - 1) * 8 - 2 * 4 + 16 = 8 L
        w = rng.standard_normal((c_in, c_out, 16)).astype(np.float32) / np.sqrt(c_in * 2)
        return g.op("ConvTranspose", x, g.const(w), g.const(np.zeros(c_out, dtype=np.float32)),
                    strides=[8], pads=[4, 4])

    def lrelu(x):
        return g.op("LeakyRelu", x, alpha=0.1)

    x = g.op("Transpose", mel, perm=[0, 2, 1])
    x = g.op("Add", x, g.op("Mul", unsqueeze(g, f0, [1]), g.const(np.float32(0.01))))
    x = conv(x, MEL_BINS, BENCH_CHANNELS[0], 7)
    for c_in, c_out in zip(BENCH_CHANNELS, BENCH_CHANNELS[1:]):
        x = upsample(lrelu(x), c_in, c_out)
        x = g.op("Add", x, conv(lrelu(conv(lrelu(x), c_out, c_out, 3)), c_out, c_out, 3))
    x = g.op("Tanh", conv(lrelu(x), BENCH_CHANNELS[-1], 1, 7))
    g.output(g.op("Reshape", x, g.const(np.array([1, -1], dtype=np.int64))), "waveform", FLOAT,
             [1, "S"])
    g.save(path)


def linguistic(path, word_inputs):
    g = Graph("linguistic")
    tokens = g.input("tokens", INT64, [1, "n"])
    languages = g.input("languages", INT64, [1, "n"])
    per_phoneme = cast(g, g.op("Add", tokens, languages), FLOAT)
    if word_inputs:
        word_div = g.input("word_div", INT64, [1, "W"])
        word_dur = g.input("word_dur", INT64, [1, "W"])
        per_phoneme = g.op("Add", per_phoneme, frames_of(g, word_div))
        per_phoneme = g.op("Add", per_phoneme, zero_contribution(g, g.op("Add", word_div, word_dur)))
    else:
        ph_dur = g.input("ph_dur", INT64, [1, "n"])
        per_phoneme = g.op("Add", per_phoneme,
                           g.op("Mul", cast(g, ph_dur, FLOAT), g.const(np.float32(0))))
    g.output(broadcast_hidden(g, per_phoneme), "encoder_out", FLOAT, [1, "n", HIDDEN])
    g.output(g.op("GreaterOrEqual", tokens, g.const(np.int64(0))), "x_masks", BOOL, [1, "n"])
    g.save(path)


def encoder_zero(g, encoder_out, x_masks):
    """[1, n] zeros built from the encoder output and masks."""
    enc = g.op("ReduceSum", encoder_out, g.const(np.array([2], dtype=np.int64)), keepdims=0)
    return g.op("Mul", g.op("Add", enc, cast(g, x_masks, FLOAT)), g.const(np.float32(0)))


def duration(path):
    g = Graph("dur")
    encoder_out = g.input("encoder_out", FLOAT, [1, "n", HIDDEN])
    x_masks = g.input("x_masks", BOOL, [1, "n"])
    ph_midi = g.input("ph_midi", INT64, [1, "n"])
    pred = g.op("Sub", cast(g, ph_midi, FLOAT), g.const(np.float32(DUR_MIDI_BASE)))
    g.output(g.op("Add", pred, encoder_zero(g, encoder_out, x_masks)), "ph_dur_pred", FLOAT,
             [1, "n"])
    g.save(path)


def pitch(path):
    g = Graph("pitch")
    encoder_out = g.input("encoder_out", FLOAT, [1, "n", HIDDEN])
    ph_dur = g.input("ph_dur", INT64, [1, "n"])
    note_midi = g.input("note_midi", FLOAT, [1, "W"])
    note_rest = g.input("note_rest", BOOL, [1, "W"])
    note_dur = g.input("note_dur", INT64, [1, "W"])
    curve = g.input("pitch", FLOAT, [1, "T"])
    expr = g.input("expr", FLOAT, [1, "T"])
    retake = g.input("retake", BOOL, [1, "T"])
    steps = g.input("steps", INT64, [1])
    per_note = g.op("Add", g.op("Add", note_midi, cast(g, note_rest, FLOAT)), cast(g, note_dur, FLOAT))
    per_phoneme = g.op("Add", g.op("ReduceSum", encoder_out, g.const(np.array([2], dtype=np.int64)),
                                   keepdims=0), cast(g, ph_dur, FLOAT))
    checked = g.op("Add", curve, frames_of(g, note_dur))
    frame_zero = g.op("Mul", g.op("Add", expr, cast(g, retake, FLOAT)), g.const(np.float32(0)))
    out = g.op("Add", g.op("Add", checked, g.const(np.float32(PITCH_OFFSET))), frame_zero)
    out = g.op("Add", out, zero_contribution(g, per_note, per_phoneme, steps))
    g.output(out, "pitch_pred", FLOAT, [1, "T"])
    g.save(path)


def variance(path):
    g = Graph("variance")
    encoder_out = g.input("encoder_out", FLOAT, [1, "n", HIDDEN])
    ph_dur = g.input("ph_dur", INT64, [1, "n"])
    curve = g.input("pitch", FLOAT, [1, "T"])
    breath = g.input("breathiness", FLOAT, [1, "T"])
    voicing = g.input("voicing", FLOAT, [1, "T"])
    retake = g.input("retake", BOOL, [1, "T", 2])
    steps = g.input("steps", INT64, [1])
    retake_frames = g.op("ReduceSum", cast(g, retake, FLOAT),
                         g.const(np.array([2], dtype=np.int64)), keepdims=0)
    frame_zero = g.op("Mul", g.op("Add", g.op("Add", g.op("Add", curve, breath), voicing),
                                  retake_frames), g.const(np.float32(0)))
    frame_zero = g.op("Add", frame_zero, zero_contribution(g, encoder_out, ph_dur, steps))
    g.output(g.op("Add", frame_zero, g.const(np.float32(BREATHINESS))), "breathiness_pred", FLOAT,
             [1, "T"])
    g.output(g.op("Add", frame_zero, g.const(np.float32(VOICING))), "voicing_pred", FLOAT, [1, "T"])
    g.save(path)


def yaml_dict(entries_by_key):
    return "".join(f"{k}: {v}\n" for k, v in entries_by_key.items())


def dictionary_yaml():
    lines = ["symbols:"]
    for s in SYMBOLS:
        kind = "vowel" if s in VOWELS else ("stop" if s in CONSONANTS else "silence")
        lines.append(f"  - symbol: {s}\n    type: {kind}")
    lines.append("entries:")
    for grapheme, phonemes in ENTRIES.items():
        lines.append(f"  - grapheme: {grapheme}\n    phonemes: [{', '.join(phonemes)}]")
    return "\n".join(lines) + "\n"


def write_bank(bank, vocoder_name):
    phoneme_ids = json.dumps({s: i for i, s in enumerate(SYMBOLS)}, indent=2)
    languages = json.dumps({"zh": 0})
    write_text(f"{bank}/dsconfig.yaml", yaml_dict({
        "phonemes": "phonemes.json", "languages": "languages.json", "use_lang_id": "false",
        "acoustic": "acoustic.onnx", "vocoder": vocoder_name, "hidden_size": 256,
        "sample_rate": SAMPLE_RATE, "hop_size": HOP, "win_size": 2048, "fft_size": 2048,
        "num_mel_bins": MEL_BINS, "mel_fmin": 40, "mel_fmax": 16000, "mel_base": "e",
        "mel_scale": "slaney"}))
    write_text(f"{bank}/phonemes.json", phoneme_ids)
    write_text(f"{bank}/languages.json", languages)
    acoustic(f"{bank}/acoustic.onnx")

    for folder, key, build in (("dsdur", "dur", duration), ("dspitch", "pitch", pitch),
                               ("dsvariance", "variance", variance)):
        write_text(f"{bank}/{folder}/dsconfig.yaml", yaml_dict({
            "phonemes": "phonemes.json", "languages": "languages.json", "use_lang_id": "false",
            "linguistic": "linguistic.onnx", key: f"{key}.onnx", "hidden_size": HIDDEN}))
        write_text(f"{bank}/{folder}/phonemes.json", phoneme_ids)
        write_text(f"{bank}/{folder}/languages.json", languages)
        linguistic(f"{bank}/{folder}/linguistic.onnx", word_inputs=(folder == "dsdur"))
        build(f"{bank}/{folder}/{key}.onnx")
    write_text(f"{bank}/dsdur/dsdict-zh.yaml", dictionary_yaml())


def main(out):
    write_bank(f"{out}/bank", "tv_test_vocoder")
    write_bank(f"{out}/bench_bank", "tv_bench_vocoder")
    acoustic(f"{out}/variants/acoustic_speaker.onnx", speaker_input=True)
    acoustic(f"{out}/variants/acoustic_f0_double.onnx", f0_type=DOUBLE)
    acoustic(f"{out}/variants/acoustic_mel_renamed.onnx", mel_name="mel_out")

    deps = f"{out}/models/dependencies"
    write_text(f"{deps}/tv_vocoder/vocoder.yaml", "name: tv_test_vocoder\nmodel: vocoder.onnx\n")
    vocoder(f"{deps}/tv_vocoder/vocoder.onnx")
    write_text(f"{deps}/a_decoy/vocoder.yaml", "name: TV_TEST_VOCODER\nmodel: vocoder.onnx\n")
    vocoder(f"{deps}/a_decoy/vocoder.onnx")
    write_text(f"{deps}/tv_bench_vocoder/vocoder.yaml",
               "name: tv_bench_vocoder\nmodel: vocoder.onnx\n")
    bench_vocoder(f"{deps}/tv_bench_vocoder/vocoder.onnx")


if __name__ == "__main__":
    main(sys.argv[1])
