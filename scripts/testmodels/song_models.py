"""Stand-in models for turning a recorded song into a project, each honouring its engine's
contract (names, element types, shapes) with simple known maths that, unlike the fixed-pitch
stand-ins of analysis_models.py, follows the input:

rmvpe.onnx          mel float[1,128,P] -> hidden float[1,P,360]: a Gaussian salience peak at
                    the pitch of the lowest strong mel band (within 3.5 nepers of the loudest),
                    refined to the magnitude centroid of that band and its neighbours. Frames
                    are voiced when the spectrum is peaked (a harmonic voice, not noise) and
                    loud (the loudest band above -4 nepers). P must be a multiple of 32.
htdemucs.onnx       mix float[1,2,343980] -> stems float[1,4,2,343980]: "vocals" is the mix
                    through a 2049-tap high-pass at 150 Hz (a bass line below 110 Hz stays behind),
                    "bass" is the rest, drums and other are silent.
sensevoice/         model.onnx + tokens.txt: logits spelling 小星星 whatever the input.
"""

import sys

import numpy as np

from _onnx_helpers import FLOAT, INT64, Graph, cast, unsqueeze
from analysis_models import W, sensevoice

SR_MEL = 16000
RMVPE_CENTS0 = 1997.379408437619


def mel_centres():
    """Centre frequencies (Hz) of the 128 HTK mel bands from 30 to 8000 Hz."""
    to_mel = lambda f: 2595 * np.log10(1 + f / 700)
    points = np.linspace(to_mel(30), to_mel(8000), 130)
    return (700 * (10 ** (points / 2595) - 1))[1:129].astype(np.float32)


def rmvpe(out):
    g = Graph("rmvpe-tracking")
    mel = g.input("mel", FLOAT, [1, 128, "P"])
    g.op("Reshape", mel, g.const(np.array([1, 128, -1, 32], dtype=np.int64)))
    loudest = g.op("ReduceMax", mel, axes=[1], keepdims=1)  # [1, 1, P]
    mean = g.op("ReduceMean", mel, axes=[1], keepdims=1)
    strong = cast(g, g.op("Greater", mel, g.op("Sub", loudest, g.const(np.float32(3.5)))), FLOAT)
    first = cast(g, g.op("ArgMax", strong, axis=1, keepdims=1), FLOAT)  # [1, 1, P]
    index = g.const(np.arange(128, dtype=np.float32).reshape(1, 128, 1))
    dist = g.op("Sub", index, first)
    near = g.op("Mul", cast(g, g.op("Greater", dist, g.const(np.float32(-1.5))), FLOAT),
                cast(g, g.op("Less", dist, g.const(np.float32(3.5))), FLOAT))
    weight = g.op("Mul", g.op("Exp", mel), near)
    centres = g.const(mel_centres().reshape(1, 128, 1))
    bands = g.const(np.array([1], dtype=np.int64))
    hz = g.op("Div", g.op("ReduceSum", g.op("Mul", weight, centres), bands, keepdims=1),
              g.op("ReduceSum", weight, bands, keepdims=1))
    cents = g.op("Mul", g.op("Log", g.op("Div", hz, g.const(np.float32(10)))),
                 g.const(np.float32(1200 / np.log(2))))
    bin_ = g.op("Div", g.op("Sub", cents, g.const(np.float32(RMVPE_CENTS0))),
                g.const(np.float32(20)))
    bin_ = g.op("Transpose", bin_, perm=[0, 2, 1])  # [1, P, 1]
    clip01 = lambda v: g.op("Clip", v, g.const(np.float32(0)), g.const(np.float32(1)))
    loud = clip01(g.op("Div", g.op("Add", loudest, g.const(np.float32(4))),
                       g.const(np.float32(1.5))))
    peaked = clip01(g.op("Sub", g.op("Sub", loudest, mean), g.const(np.float32(2.5))))
    amp = g.op("Transpose", g.op("Mul", loud, peaked), perm=[0, 2, 1])
    bins = g.const(np.arange(360, dtype=np.float32).reshape(1, 1, 360))
    diff = g.op("Sub", bins, bin_)
    peak = g.op("Exp", g.op("Div", g.op("Mul", diff, diff), g.const(np.float32(-8))))
    g.output(g.op("Mul", peak, amp), "hidden", FLOAT, [1, "P", 360])
    g.save(f"{out}/rmvpe.onnx")


def highpass_taps(count=2049, cutoff_hz=150, rate=44100):
    n = np.arange(count) - (count - 1) / 2
    lowpass = 2 * cutoff_hz / rate * np.sinc(2 * cutoff_hz / rate * n) * np.hanning(count)
    lowpass /= lowpass.sum()
    taps = -lowpass
    taps[(count - 1) // 2] += 1
    return taps.astype(np.float32)


def htdemucs(out):
    g = Graph("htdemucs-highpass")
    mix = g.input("mix", FLOAT, [1, 2, W])
    taps = highpass_taps()
    channels = g.op("Reshape", mix, g.const(np.array([2, 1, W], dtype=np.int64)))
    high = g.op("Conv", channels, g.const(taps.reshape(1, 1, -1)),
                pads=[len(taps) // 2, len(taps) // 2])
    vocals = unsqueeze(g, g.op("Reshape", high, g.const(np.array([1, 2, W], dtype=np.int64))), [1])
    bass = g.op("Sub", unsqueeze(g, mix, [1]), vocals)
    silent = g.op("Mul", vocals, g.const(np.float32(0)))
    g.output(g.op("Concat", silent, bass, silent, vocals, axis=1), "stems", FLOAT, [1, 4, 2, W])
    g.save(f"{out}/htdemucs.onnx")


def main(out):
    rmvpe(out)
    htdemucs(out)
    tokens = ["<blank>", "<|zh|>", "小", "星", "。"]
    sensevoice(out, "sensevoice", 560, tokens, [1, 0, 2, 0, 3, 0, 3, 4])


if __name__ == "__main__":
    main(sys.argv[1])
