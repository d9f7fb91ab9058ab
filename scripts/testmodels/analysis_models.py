"""Test models for the analysis engines, each honouring its engine's contract (names, element
types, shapes) with simple known maths.

rmvpe.onnx          mel float[1,128,P] -> hidden float[1,P,360]: a Gaussian salience peak at
                    bin 183 (262.5 Hz, MIDI 60.06) scaled by the frame's loudest band, so loud
                    frames are voiced and silent ones are not. P must be a multiple of 32 (the
                    graph reshapes by 32).
sensevoice/         model.onnx: x float[1,T,560], x_length/language/text_norm int32[1] ->
                    logits float[1,9,8] spelling "hello world!" with tokens.txt; CMVN metadata
                    of 560 values. sensevoice_bad/ carries 559 mean values.
htdemucs.onnx       mix float[1,2,343980] -> stems float[1,4,2,343980]: the input as "vocals",
                    zeros elsewhere. htdemucs_bad.onnx returns [1,4,1,343980].
rvc/                vec-768-layer-12.onnx: source float[1,1,L] -> embed float[1,L/320,768]
                    (each row the chunk's mean); voice.onnx: a sine at pitchf, 400 samples per
                    frame (40000 Hz), plus 0.001 x mean(rnd). rvc44/voice44.onnx: 420 samples
                    per frame (44100 Hz).
"""

import sys

import numpy as np

from _onnx_helpers import FLOAT, INT32, INT64, Graph, cast, unsqueeze, write_text

W = 343980
RMVPE_BIN = 183


def i64(values):
    return np.array(values, dtype=np.int64)


def scalar_zero_of(g, value):
    """0 × sum(value) as a float scalar: keeps an input live without changing a result."""
    s = g.op("ReduceSum", cast(g, value, FLOAT), keepdims=0)
    return g.op("Mul", s, g.const(np.float32(0)))


def rmvpe(out):
    g = Graph("rmvpe")
    mel = g.input("mel", FLOAT, [1, 128, "P"])
    blocks = g.op("Reshape", mel, g.const(i64([1, 128, -1, 32])))  # fails unless P % 32 == 0
    loudest = g.op("ReduceMax", blocks, axes=[1], keepdims=0)  # [1, P/32, 32]
    loudest = g.op("Reshape", loudest, g.const(i64([1, -1, 1])))  # [1, P, 1]
    amp = g.op("Clip", g.op("Div", g.op("Add", loudest, g.const(np.float32(5))),
                            g.const(np.float32(2))),
               g.const(np.float32(0)), g.const(np.float32(1)))
    bins = np.arange(360, dtype=np.float32)
    peak = np.exp(-((bins - RMVPE_BIN) ** 2) / 8).astype(np.float32)
    g.output(g.op("Mul", amp, g.const(peak.reshape(1, 1, 360))), "hidden", FLOAT, [1, "P", 360])
    g.save(f"{out}/rmvpe.onnx")


TOKENS = ["<blank>", "<s>", "</s>", "<|zh|>", "<|HAPPY|>", "\u2581hello", "\u2581world", "!"]
SEQUENCE = [3, 4, 0, 5, 5, 0, 6, 7, 7]


def sensevoice(out, name, mean_count, tokens=TOKENS, sequence=SEQUENCE):
    """A SenseVoice stand-in whose logits spell sequence (ids into tokens) whatever its input."""
    g = Graph("sensevoice")
    x = g.input("x", FLOAT, [1, "T", 560])
    xl = g.input("x_length", INT32, [1])
    lang = g.input("language", INT32, [1])
    norm = g.input("text_norm", INT32, [1])
    scores = np.zeros((1, len(sequence), len(tokens)), dtype=np.float32)
    for t, token in enumerate(sequence):
        scores[0, t, token] = 1
    live = g.op("Add", g.op("Add", scalar_zero_of(g, x), scalar_zero_of(g, xl)),
                g.op("Add", scalar_zero_of(g, lang), scalar_zero_of(g, norm)))
    g.output(g.op("Add", g.const(scores), live), "logits", FLOAT, [1, len(sequence), len(tokens)])
    mean = ",".join(f"{-1.5 - i / 1000:.4f}" for i in range(mean_count))
    inv = ",".join(f"{0.5 + i / 10000:.4f}" for i in range(560))
    g.save(f"{out}/{name}/model.onnx", metadata={"neg_mean": mean, "inv_stddev": inv,
                                                 "lfr_window_size": "7",
                                                 "lfr_window_shift": "6"})
    write_text(f"{out}/{name}/tokens.txt",
               "".join(f"{text} {i}\n" for i, text in enumerate(tokens)))


def htdemucs(out, name, channels_out):
    g = Graph("htdemucs")
    mix = g.input("mix", FLOAT, [1, 2, W])
    vocals = unsqueeze(g, mix, [1])  # [1, 1, 2, W]
    if channels_out == 1:
        vocals = g.op("Slice", vocals, g.const(i64([0])), g.const(i64([1])), g.const(i64([2])))
    silent = g.op("Mul", vocals, g.const(np.float32(0)))
    stems = g.op("Concat", silent, silent, silent, vocals, axis=1)
    g.output(stems, "stems", FLOAT, [1, 4, channels_out, W])
    g.save(f"{out}/{name}")


def hubert(path):
    g = Graph("hubert")
    source = g.input("source", FLOAT, [1, 1, "L"])
    length = g.op("Gather", g.op("Shape", source), g.const(i64(2)))
    frames = g.op("Div", length, g.const(np.int64(320)))
    usable = unsqueeze(g, g.op("Mul", frames, g.const(np.int64(320))), [0])
    cut = g.op("Slice", source, g.const(i64([0])), usable, g.const(i64([2])))
    chunks = g.op("Reshape", cut, g.const(i64([1, -1, 320])))
    means = g.op("ReduceMean", chunks, axes=[2], keepdims=1)  # [1, T, 1]
    g.output(g.op("Tile", means, g.const(i64([1, 1, 768]))), "embed", FLOAT, [1, "T", 768])
    g.save(path)


def generator(path, samples_per_frame, rate):
    g = Graph("rvc")
    phone = g.input("phone", FLOAT, [1, "F", 768])
    lengths = g.input("phone_lengths", INT64, [1])
    pitch = g.input("pitch", INT64, [1, "F"])
    pitchf = g.input("pitchf", FLOAT, [1, "F"])
    ds = g.input("ds", INT64, [1])
    rnd = g.input("rnd", FLOAT, [1, 192, "F"])
    per_sample = g.op("Tile", unsqueeze(g, pitchf, [2]), g.const(i64([1, 1, samples_per_frame])))
    per_sample = g.op("Reshape", per_sample, g.const(i64([1, -1])))
    phase = g.op("CumSum", g.op("Mul", per_sample, g.const(np.float32(2 * np.pi / rate))),
                 g.const(np.int64(1)))
    wave = g.op("Mul", g.op("Sin", phase), g.const(np.float32(0.5)))
    noise = g.op("Mul", g.op("ReduceMean", rnd, keepdims=0), g.const(np.float32(0.001)))
    live = g.op("Add", g.op("Add", scalar_zero_of(g, phone), scalar_zero_of(g, lengths)),
                g.op("Add", scalar_zero_of(g, pitch), scalar_zero_of(g, ds)))
    g.output(g.op("Add", wave, g.op("Add", noise, live)), "audio", FLOAT, [1, "N"])
    g.save(path)


def main(out):
    rmvpe(out)
    sensevoice(out, "sensevoice", 560)
    sensevoice(out, "sensevoice_bad", 559)
    htdemucs(out, "htdemucs.onnx", 2)
    htdemucs(out, "htdemucs_bad.onnx", 1)
    hubert(f"{out}/rvc/vec-768-layer-12.onnx")
    generator(f"{out}/rvc/voice.onnx", 400, 40000)
    hubert(f"{out}/rvc44/vec-768-layer-12.onnx")
    generator(f"{out}/rvc44/voice44.onnx", 420, 44100)


if __name__ == "__main__":
    main(sys.argv[1])
