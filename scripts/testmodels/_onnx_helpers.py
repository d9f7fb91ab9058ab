"""Small helpers for building test ONNX graphs with python3-onnx 1.12 and numpy.

Graphs use opset 15 and IR version 8, which ONNX Runtime 1.30 loads. A Graph collects nodes
with generated value names, so a model reads as a few lines of maths:

    g = Graph("double")
    x = g.input("x", FLOAT, [1, "T"])
    g.output(g.op("Mul", x, g.const(np.float32(2))), "y", FLOAT, [1, "T"])
    g.save("double.onnx")
"""

import os

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

FLOAT = TensorProto.FLOAT
DOUBLE = TensorProto.DOUBLE
INT64 = TensorProto.INT64
INT32 = TensorProto.INT32
BOOL = TensorProto.BOOL

OPSET = 15
IR_VERSION = 8


class Graph:
    def __init__(self, name):
        self.name = name
        self.nodes = []
        self.inputs = []
        self.outputs = []
        self.initializers = []
        self._count = 0

    def _fresh(self, hint):
        self._count += 1
        return f"{hint}_{self._count}"

    def input(self, name, elem_type, shape):
        """Declares a graph input; shape entries are ints or symbolic names."""
        self.inputs.append(helper.make_tensor_value_info(name, elem_type, shape))
        return name

    def const(self, value, name=None):
        """A constant from a numpy value (keep the dtype explicit: np.float32(1), np.int64(…))."""
        name = name or self._fresh("const")
        self.initializers.append(numpy_helper.from_array(np.asarray(value), name))
        return name

    def op(self, op_type, *inputs, outputs=1, **attrs):
        """Adds one node; returns its output name (or a list when outputs > 1)."""
        names = [self._fresh(op_type.lower()) for _ in range(outputs)]
        self.nodes.append(helper.make_node(op_type, list(inputs), names, **attrs))
        return names[0] if outputs == 1 else names

    def output(self, value, name, elem_type, shape):
        """Exposes value as the graph output name (through an Identity node)."""
        self.nodes.append(helper.make_node("Identity", [value], [name]))
        self.outputs.append(helper.make_tensor_value_info(name, elem_type, shape))
        return name

    def model(self, metadata=None):
        graph = helper.make_graph(self.nodes, self.name, self.inputs, self.outputs,
                                  self.initializers)
        model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)],
                                  producer_name="tolvarine-testmodels")
        model.ir_version = IR_VERSION
        for key, value in (metadata or {}).items():
            entry = model.metadata_props.add()
            entry.key = key
            entry.value = value
        onnx.checker.check_model(model)
        return model

    def save(self, path, metadata=None):
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
        onnx.save(self.model(metadata), path)
        return path


def cast(g, value, to):
    return g.op("Cast", value, to=to)


def unsqueeze(g, value, axes):
    return g.op("Unsqueeze", value, g.const(np.array(axes, dtype=np.int64)))


def zeros_like_float(g, value):
    """A float tensor of value's shape filled with zeros (keeps value a live input)."""
    return g.op("Mul", cast(g, value, FLOAT), g.const(np.float32(0)))


def write_text(path, text):
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
