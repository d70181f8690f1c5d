#!/usr/bin/python3
"""Golden bits for tarn_matrix_rotate, written from the documented steps.

The rotation is conformance/generate.py's: numpy float32 scalars with one
rounding per operation, cosine and sine rounded once from 130 digits, and
nothing taken from the C sources. Prints C++ table rows for
tests/matrix_transform_test.cpp (RotateGolden).
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "conformance"))
import generate  # noqa: E402  (the conformance generator, beside the vectors it writes)

import numpy as np  # noqa: E402

F = np.float32

IDENTITY = generate.identity_matrix()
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

with np.errstate(all="ignore"):  # the overflowing axis overflows on purpose
    generate.self_test()
    for what, affine, *numbers in CASES:
        try:
            out = generate.rotate(AFFINE if affine else IDENTITY, *(F(float(v)) for v in numbers))
        except generate.NearRoundingBoundary:
            sys.exit(f"error: {what}: cos or sin lies too close to a float rounding boundary "
                     "for golden bits every C library agrees on; pick another case")
        words = ["0x%08Xu" % generate.bits(v) for v, _ in out]
        literals = ", ".join(v + ("f" if "." in v or "e" in v else ".0f") for v in numbers)
        print('    {"%s",\n     %s, %s,\n     {%s,\n      %s,\n      %s,\n      %s}},' % (
            what, "true" if affine else "false", literals, ", ".join(words[0:4]),
            ", ".join(words[4:8]), ", ".join(words[8:12]), ", ".join(words[12:16])))
