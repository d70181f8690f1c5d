#!/usr/bin/python3
"""Golden bits for tarn_matrix_rotate, written from the documented steps.

Independent of the C sources: numpy float32 scalars give IEEE single
precision with one rounding per operation, Python's math.cos/math.sin the
double-precision cosine and sine. Prints C++ table rows for
tests/matrix_transform_test.cpp (RotateGolden).
"""
import math
import struct

import numpy as np

F = np.float32
PI = F(3.14159274)  # the single-precision pi, 0x40490FDB


def bits(v):
    return struct.unpack("<I", struct.pack("<f", float(v)))[0]


def rotate(m, angle, x, y, z):
    angle, x, y, z = F(angle), F(x), F(y), F(z)
    n = (x * x + y * y) + z * z
    if math.isinf(n) and all(map(math.isfinite, (x, y, z))):
        x, y, z = x * F(2.0**-66), y * F(2.0**-66), z * F(2.0**-66)
        n = (x * x + y * y) + z * z
    if n == 0:
        return list(m)
    theta = (angle * -PI) / F(180)
    c = F(math.cos(float(theta)))
    s = F(math.sin(float(theta)))
    if n != 1:
        length = F(math.sqrt(float(n)))  # double sqrt rounded once: correctly rounded
        x, y, z = x / length, y / length, z / length
    k = F(1) - c
    r = [F(0)] * 16
    r[0] = c + k * (x * x)
    r[1] = s * z + k * (x * y)
    r[2] = k * (x * z) - s * y
    r[4] = k * (x * y) - s * z
    r[5] = c + k * (y * y)
    r[6] = k * (y * z) + s * x
    r[8] = s * y + k * (x * z)
    r[9] = k * (y * z) - s * x
    r[10] = c + k * (z * z)
    r[15] = F(1)
    out = [F(0)] * 16
    for j in range(4):
        for i in range(4):
            acc = r[i] * m[4 * j]
            for t in range(1, 4):
                acc = acc + r[4 * t + i] * m[4 * j + t]
            out[4 * j + i] = acc
    return out


IDENTITY = [F(1) if k % 5 == 0 else F(0) for k in range(16)]
# Columns (1, 2, 3, 0), (-4, 0.5, 0, 0), (0, 0, 8, 0), (10, -20, 30, 1).
AFFINE = [F(v) for v in (1, 2, 3, 0, -4, 0.5, 0, 0, 0, 0, 8, 0, 10, -20, 30, 1)]

# (what, start is the affine matrix, angle, x, y, z), the numbers as C++
# float literals.
CASES = [
    ("30 degrees about (1, 1, 1)", False, "30", "1", "1", "1"),
    ("45 degrees about (0, 1, 0)", False, "45", "0", "1", "0"),
    ("-60 degrees about (1, 2, 2), normalised by 3", False, "-60", "1", "2", "2"),
    ("120 degrees about (1, 1, 1) of an affine matrix", True, "120", "1", "1", "1"),
    ("725.5 degrees about (0.3, -0.7, 2.5) of an affine matrix", True, "725.5", "0.3", "-0.7", "2.5"),
    ("40 degrees about (3e19, 4e19, 0): the squared length overflows, scaled by 2^-66", False,
     "40", "3e19", "4e19", "0"),
]

with np.errstate(over="ignore"):  # the overflowing axis overflows on purpose
    for what, affine, *numbers in CASES:
        out = rotate(AFFINE if affine else IDENTITY, *(F(float(v)) for v in numbers))
        words = ["0x%08Xu" % bits(v) for v in out]
        literals = ", ".join(v + ("f" if "." in v or "e" in v else ".0f") for v in numbers)
        print('    {"%s",\n     %s, %s,\n     {%s,\n      %s,\n      %s,\n      %s}},' % (
            what, "true" if affine else "false", literals, ", ".join(words[0:4]),
            ", ".join(words[4:8]), ", ".join(words[8:12]), ", ".join(words[12:16])))
