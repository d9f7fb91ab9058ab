"""Test models for the runtime layer: one graph per tensor element type, and metadata.

types.onnx: x int32[N], m bool[N], s int64 scalar, f float32[N]
            -> y = x + int(m) (int32), nm = not m (bool), s_out = s (int64), f2 = 2 f (float32)
meta.onnx:  f float32[N] -> f2 = 2 f, with string metadata the speech model would carry.
"""

import sys

import numpy as np

from _onnx_helpers import BOOL, FLOAT, INT32, INT64, Graph, cast


def double(g, f):
    return g.op("Mul", f, g.const(np.float32(2)))


def main(out):
    g = Graph("types")
    x = g.input("x", INT32, ["N"])
    m = g.input("m", BOOL, ["N"])
    s = g.input("s", INT64, [])
    f = g.input("f", FLOAT, ["N"])
    g.output(g.op("Add", x, cast(g, m, INT32)), "y", INT32, ["N"])
    g.output(g.op("Not", m), "nm", BOOL, ["N"])
    g.output(g.op("Identity", s), "s_out", INT64, [])
    g.output(double(g, f), "f2", FLOAT, ["N"])
    g.save(f"{out}/types.onnx")

    g = Graph("meta")
    f = g.input("f", FLOAT, ["N"])
    g.output(double(g, f), "f2", FLOAT, ["N"])
    g.save(f"{out}/meta.onnx", metadata={
        "vocab_size": "25055",
        "lfr_window_size": "7",
        "lfr_window_shift": "6",
        "neg_mean": "-8.3,-9.1",
        "inv_stddev": "0.25,0.5",
    })


if __name__ == "__main__":
    main(sys.argv[1])
