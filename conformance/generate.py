#!/usr/bin/python3
"""Writes conformance/vectors.txt, the conformance vectors of libtarn_math.

The expected bits are worked out here from the written rules alone: numpy's
float32 arithmetic, one rounding per statement in the documented order, for
the matrices; integer operations on the bit fields for the half packing; and
cosine and sine evaluated to 130 decimal digits with Python's decimal module,
rounded once to float32, for the rotation. Nothing here calls the library or
reuses its code. docs/conformance.md describes the format and the groups.

The output is deterministic: the same script writes the same bytes on any
machine (the pseudo-random values come from a fixed SplitMix64 stream, not
from a library whose streams may change). CI regenerates the file and fails
if the committed copy differs.

Usage: generate.py [--output FILE]   (default: vectors.txt beside this script)
       generate.py --seal FILE       (the checksum of a hand-written file, for tests)
"""

import argparse
import math
import os
import re
import sys
import zlib
from decimal import Decimal, localcontext, ROUND_HALF_EVEN
from fractions import Fraction

import numpy as np

F32 = np.float32
HERE = os.path.dirname(os.path.abspath(__file__))


def interface_version():
    """The interface version the rules here describe: MAJOR.MINOR of the
    project's version while the major version is 0 (any 0.x minor version may
    change results), else MAJOR. Read from project(VERSION) in CMakeLists.txt,
    so that a new version asks for the vectors to be written again."""
    path = os.path.join(HERE, os.pardir, "CMakeLists.txt")
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except OSError as e:
        sys.exit(f"error: cannot read {path}: {e.strerror}")
    m = re.search(r"project\(tarn_math\s+VERSION\s+(\d+)\.(\d+)\.\d+", text)
    if not m:
        sys.exit(f"error: no project(tarn_math VERSION X.Y.Z) in {path}")
    major, minor = int(m.group(1)), int(m.group(2))
    return f"0.{minor}" if major == 0 else f"{major}"


def seal(body):
    """The end line for a file whose lines before it are `body` (ending in a
    newline): the vector count is the caller's, the checksum is CRC-32 (as
    zlib computes it) of every byte of `body`."""
    return f"crc32={zlib.crc32(body.encode('ascii')):08X}"

# A cos or sin closer than this to the point halfway between two floats
# (measured in units of the float's last place) could round to the other
# float under a C library whose double result is off by up to 2^16 ulps of
# double; such rotations are left out. 2^-13 float ulp = 2^16 double ulps.
TRIG_MARGIN = Fraction(1, 2**13)


# --- Bit patterns and float32 arithmetic ------------------------------------

def f32(pattern):
    """The float32 whose bit pattern is `pattern`."""
    return np.array([pattern], dtype=np.uint32).view(np.float32)[0]


def bits(x):
    assert type(x) is F32, type(x)
    return int(np.array([x], dtype=np.float32).view(np.uint32)[0])


def _single(r):
    # numpy widens a float32 scalar combined with a Python float to float64;
    # every operand here is a float32, and this proves every result is one.
    if type(r) is not F32:
        raise TypeError(f"float32 arithmetic widened to {type(r).__name__}")
    return r


def _operands(*xs):
    for x in xs:
        if type(x) is not F32:
            raise TypeError(f"operand is {type(x).__name__}, not float32")


def mul(a, b):
    _operands(a, b)
    return _single(a * b)


def add(a, b):
    _operands(a, b)
    return _single(a + b)


def sub(a, b):
    _operands(a, b)
    return _single(a - b)


def div(a, b):
    _operands(a, b)
    return _single(a / b)


def sqrt(a):
    _operands(a)
    return _single(np.sqrt(a))


def is_nan_bits(w):
    return (w & 0x7F800000) == 0x7F800000 and (w & 0x007FFFFF) != 0


def is_finite_bits(w):
    return (w & 0x7F800000) != 0x7F800000


def is_subnormal_bits(w):
    return (w & 0x7F800000) == 0 and (w & 0x007FFFFF) != 0


ONE = f32(0x3F800000)
ZERO = f32(0x00000000)
NEG_PI = f32(0xC0490FDB)  # the float nearest -pi
DEG_180 = f32(0x43340000)
AXIS_PRESCALE = f32(0x1E800000)  # 2^-66


def self_test():
    """Fails loudly if this interpreter's float32 arithmetic is not IEEE
    single precision with subnormals, one rounding per operation."""
    checks = [
        (bits(mul(f32(0x3F800001), f32(0x3F800001))), 0x3F800002),  # (1+u)^2 rounds
        (bits(add(f32(0x4CBEBC20), ONE)), 0x4CBEBC20),              # 1e8 + 1 = 1e8
        (bits(mul(f32(0x00800000), f32(0x3F000000))), 0x00400000),  # subnormal kept
        (bits(mul(f32(0x00000001), f32(0x3F000000))), 0x00000000),  # tie to even
        (bits(mul(f32(0x00000003), f32(0x3F000000))), 0x00000002),  # tie to even
        (bits(add(f32(0x7F7FFFFF), f32(0x73800000))), 0x7F800000),  # overflow
        (bits(sqrt(f32(0x40000000))), 0x3FB504F3),
        (bits(div(ONE, f32(0x40400000))), 0x3EAAAAAB),
    ]
    for got, want in checks:
        if got != want:
            sys.exit(f"error: numpy float32 arithmetic is not IEEE single precision here "
                     f"(got {got:08X}, want {want:08X})")
    # The margin test itself: just off the midpoint of 1 and 1 + 2^-23.
    mid = 1 + Fraction(1, 2**24)
    if not near_midpoint(mid + Fraction(1, 2**40)) or near_midpoint(mid + Fraction(1, 2**36)):
        sys.exit("error: the rounding-boundary margin test is broken")
    if f32_bits_nearest(mid) != 0x3F800000 or f32_bits_nearest(Fraction(1, 2**150)) != 0:
        sys.exit("error: exact rounding to float32 is broken")


# --- Exact rounding of rationals, for the trigonometry and the fault models --

def f32_bits_nearest(q):
    """Bits of the float32 nearest the exact rational q (ties to even)."""
    if q == 0:
        return 0x00000000
    sign = 0x80000000 if q < 0 else 0
    q = abs(Fraction(q))
    n, d = q.numerator, q.denominator
    e = n.bit_length() - d.bit_length()
    if (n << max(-e, 0)) < (d << max(e, 0)):
        e -= 1
    quantum = max(e, -126) - 23  # exponent of the last place
    num = n << max(-quantum, 0)
    den = d << max(quantum, 0)
    m, rem = divmod(num, den)
    if 2 * rem > den or (2 * rem == den and m & 1):
        m += 1
    if m == 1 << 24:
        m >>= 1
        quantum += 1
    if m < 1 << 23:  # subnormal (quantum is -149)
        return sign | m
    biased = quantum + 150
    if biased >= 255:
        return sign | 0x7F800000
    return sign | (biased << 23) | (m - (1 << 23))


def ulp_position(q):
    """|q| in units of the float32 last place of its binade (subnormal
    spacing below 2^-126)."""
    q = abs(Fraction(q))
    n, d = q.numerator, q.denominator
    e = n.bit_length() - d.bit_length()
    if (n << max(-e, 0)) < (d << max(e, 0)):
        e -= 1
    return q / Fraction(2) ** (max(e, -126) - 23)


def near_midpoint(q):
    """True if the exact value q lies within TRIG_MARGIN float ulps of a
    point halfway between two adjacent floats."""
    if q == 0:
        return False
    t = ulp_position(q)
    frac = t - math.floor(t)
    return abs(frac - Fraction(1, 2)) < TRIG_MARGIN


def exact(x):
    return Fraction(float(x))


# --- Cosine and sine to 130 digits -------------------------------------------

def _pi(prec):
    with localcontext() as ctx:
        ctx.prec = prec + 5
        three = Decimal(3)
        lasts, t, s, n, na, d, da = 0, three, 3, 1, 0, 0, 24
        while s != lasts:
            lasts = s
            n, na = n + na, na + 8
            d, da = d + da, da + 32
            t = (t * n) / d
            s += t
    return s


DIGITS = 130
PI = _pi(DIGITS + 50)


def cos_sin_exact(theta):
    """cos and sin of the float32 theta (widened exactly), as Fractions
    accurate to far beyond double precision."""
    with localcontext() as ctx:
        ctx.prec = DIGITS
        t = Decimal(float(theta))  # exact
        half_pi = PI / 2
        k = (t / half_pi).to_integral_value(rounding=ROUND_HALF_EVEN)
        r = t - k * half_pi
        r2 = r * r
        # Taylor series on |r| <= pi/4.
        c, s = Decimal(0), Decimal(0)
        term_c, term_s = Decimal(1), r
        i = 0
        while True:
            c += term_c
            s += term_s
            term_c = -term_c * r2 / ((2 * i + 1) * (2 * i + 2))
            term_s = -term_s * r2 / ((2 * i + 2) * (2 * i + 3))
            i += 1
            if abs(term_c) < Decimal(10) ** -(DIGITS + 5) and abs(term_s) < Decimal(10) ** -(DIGITS + 5):
                break
        quadrant = int(k % 4)
    c, s = Fraction(c), Fraction(s)
    return [(c, s), (-s, c), (-c, -s), (s, -c)][quadrant]


class NearRoundingBoundary(Exception):
    pass


def rotation_cos_sin(theta):
    """(float)cos((double)theta) and (float)sin((double)theta), or
    NearRoundingBoundary when another C library could round differently."""
    if not is_finite_bits(bits(theta)):
        nan = f32(0x7FC00000)
        return nan, nan
    if bits(theta) & 0x7FFFFFFF == 0:
        return ONE, theta  # cos(+-0) = 1, sin(+-0) = +-0 exactly
    c, s = cos_sin_exact(theta)
    if near_midpoint(c) or near_midpoint(s):
        raise NearRoundingBoundary()
    cf, sf = f32(f32_bits_nearest(c)), f32(f32_bits_nearest(s))
    # A cross-check of the series against this machine's C library: away
    # from the midpoints every faithful cos/sin must round to the same float.
    host_c = F32(math.cos(float(theta)))
    host_s = F32(math.sin(float(theta)))
    if bits(host_c) != bits(cf) or bits(host_s) != bits(sf):
        sys.exit(f"error: cos/sin of {bits(theta):08X} disagree with the host C library: "
                 f"{bits(cf):08X}/{bits(sf):08X} here, {bits(host_c):08X}/{bits(host_s):08X} there")
    return cf, sf


# --- The operations, as documented -------------------------------------------
# Matrices are lists of 16 float32, column-major. Results are lists of
# (float32, computed) where computed marks a value produced by arithmetic
# (a NaN there may carry any payload) rather than moved.

def product(a, b):
    out = []
    for j in range(4):
        for i in range(4):
            t0 = mul(a[i], b[4 * j])
            t1 = mul(a[4 + i], b[4 * j + 1])
            s = add(t0, t1)
            t2 = mul(a[8 + i], b[4 * j + 2])
            s = add(s, t2)
            t3 = mul(a[12 + i], b[4 * j + 3])
            s = add(s, t3)
            out.append(s)
    return out


def identity_matrix():
    return [ONE if k % 5 == 0 else ZERO for k in range(16)]


def translate(m, tx, ty, tz):
    t = identity_matrix()
    t[12] = tx
    t[13] = ty
    t[14] = tz
    return [(v, True) for v in product(m, t)]


def squared_length(x, y, z):
    xx = mul(x, x)
    yy = mul(y, y)
    n = add(xx, yy)
    zz = mul(z, z)
    n = add(n, zz)
    return n


def rotate(m, angle, x, y, z):
    """Raises NearRoundingBoundary for a rotation left out of the file."""
    t = mul(angle, NEG_PI)
    theta = div(t, DEG_180)
    n = squared_length(x, y, z)
    if (np.isinf(n) and np.isfinite(x) and np.isfinite(y) and np.isfinite(z)):
        # The deliberate mend: a finite axis whose squared length overflows
        # is scaled by the exact power of two 2^-66 first.
        x = mul(x, AXIS_PRESCALE)
        y = mul(y, AXIS_PRESCALE)
        z = mul(z, AXIS_PRESCALE)
        n = squared_length(x, y, z)
    if n == ZERO:
        return [(v, False) for v in m]  # untouched: moved, not computed
    c, s = rotation_cos_sin(theta)
    if n != ONE:
        length = sqrt(n)
        x = div(x, length)
        y = div(y, length)
        z = div(z, length)
    k = sub(ONE, c)
    xx = mul(x, x)
    yy = mul(y, y)
    zz = mul(z, z)
    xy = mul(x, y)
    xz = mul(x, z)
    yz = mul(y, z)
    kxx = mul(k, xx)
    kyy = mul(k, yy)
    kzz = mul(k, zz)
    kxy = mul(k, xy)
    kxz = mul(k, xz)
    kyz = mul(k, yz)
    sx = mul(s, x)
    sy = mul(s, y)
    sz = mul(s, z)
    r = [ZERO] * 16
    r[0] = add(c, kxx)
    r[1] = add(sz, kxy)
    r[2] = sub(kxz, sy)
    r[4] = sub(kxy, sz)
    r[5] = add(c, kyy)
    r[6] = add(kyz, sx)
    r[8] = add(sy, kxz)
    r[9] = sub(kyz, sx)
    r[10] = add(c, kzz)
    r[15] = ONE
    return [(v, True) for v in product(r, m)]


def scale(m, sx, sy, sz):
    out = [(v, False) for v in m]  # row 3 (3, 7, 11, 15) is never written
    for j in range(4):
        out[4 * j] = (mul(m[4 * j], sx), True)
        out[4 * j + 1] = (mul(m[4 * j + 1], sy), True)
        out[4 * j + 2] = (mul(m[4 * j + 2], sz), True)
    return out


def float_to_half(v):
    """The packing rule on the bit fields."""
    sign = (v >> 16) & 0x8000
    e = (v >> 23) & 0xFF
    f = v & 0x7FFFFF
    if e == 255:
        g = f >> 13
        if f != 0 and g == 0:
            g = 1  # the library's choice: such a NaN stays a NaN, 0x7C01
        return sign | (31 << 10) | g
    if e == 0:
        return sign
    h = e - 112
    if h <= 0:
        return sign
    if h >= 31:
        return sign | (31 << 10)
    return sign | (h << 10) | (f >> 13)


# --- Fault models: how a wrong build would compute the product --------------
# Used only to count, in the file's comments, how many vectors of a group a
# given fault changes, and to make sure each group still catches them. Never
# used for an expected value.

def _flush(w):
    return w & 0x80000000 if is_subnormal_bits(w) else w


def product_under(fault, a, b):
    """The product's bit patterns as a faulty build computes it, or None
    when the model does not apply (non-finite operands)."""
    aw, bw = [bits(v) for v in a], [bits(v) for v in b]
    if not all(is_finite_bits(w) for w in aw + bw):
        return None
    if fault == "swapped operands":  # a row-major reading of column-major data
        return [bits(v) for v in product(b, a)]
    out = []
    for j in range(4):
        for i in range(4):
            la = [a[i + 4 * t] for t in range(4)]
            rb = [b[4 * j + t] for t in range(4)]
            if fault == "fused multiply-add":  # each sum takes the next product unrounded
                acc = f32_bits_nearest(exact(la[0]) * exact(rb[0]))
                for t in (1, 2, 3):
                    if not is_finite_bits(acc):
                        return None
                    acc = f32_bits_nearest(exact(la[t]) * exact(rb[t]) + exact(f32(acc)))
            elif fault == "wider accumulation":  # in double, rounded to float once
                acc_d = 0.0
                for t in range(4):
                    acc_d = acc_d + float(la[t]) * float(rb[t])  # each product exact in double
                if not math.isfinite(acc_d):
                    return None
                acc = f32_bits_nearest(Fraction(acc_d))
            elif fault == "flushed subnormals":  # operands and results, as ARMv7 NEON does
                acc = 0
                for t in range(4):
                    l = f32(_flush(bits(la[t])))
                    r = f32(_flush(bits(rb[t])))
                    p = f32(_flush(bits(mul(l, r))))
                    acc = bits(p) if t == 0 else _flush(bits(add(f32(acc), p)))
            elif fault == "pairwise sums":  # (p0 + p1) + (p2 + p3)
                p = [mul(la[t], rb[t]) for t in range(4)]
                acc = bits(add(add(p[0], p[1]), add(p[2], p[3])))
            else:
                raise ValueError(fault)
            out.append(acc)
    return out


PRODUCT_FAULTS = ["fused multiply-add", "wider accumulation", "flushed subnormals",
                  "pairwise sums", "swapped operands"]


def half_under(fault, v):
    sign = (v >> 16) & 0x8000
    mag = v & 0x7FFFFFFF
    if fault == "no NaN fix-up":
        if mag > 0x7F800000:
            return sign | 0x7C00 | ((v & 0x7FFFFF) >> 13)
        return float_to_half(v)
    if fault == "round to nearest":
        e = mag >> 23
        if 113 <= e <= 142:
            h = ((e - 112) << 10) | ((v & 0x7FFFFF) >> 13)
            rest = v & 0x1FFF
            if rest > 0x1000 or (rest == 0x1000 and h & 1):
                h += 1  # a carry runs into the exponent, up to infinity
            return sign | h
        return float_to_half(v)
    if fault == "overflow from 65520":
        if (mag >> 23) < 255 and mag >= 0x477FF000:
            return sign | 0x7C00
        return float_to_half(v)
    if fault == "half subnormals":
        e = mag >> 23
        if 0 < e <= 112 and e >= 103:  # 2^-24 <= |value| < 2^-14
            return sign | ((0x800000 | (v & 0x7FFFFF)) >> (126 - e))
        return float_to_half(v)
    raise ValueError(fault)


HALF_FAULTS = ["round to nearest", "no NaN fix-up", "overflow from 65520", "half subnormals"]


# --- Pseudo-random values ----------------------------------------------------

class SplitMix64:
    def __init__(self, seed):
        self.state = seed & (2**64 - 1)

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & (2**64 - 1)
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & (2**64 - 1)
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & (2**64 - 1)
        return z ^ (z >> 31)

    def u32(self):
        return self.next() >> 32

    def below(self, n):
        return self.next() % n

    def float_bits(self, lo_exp, hi_exp):
        """A pattern with random sign and fraction, unbiased exponent in
        [lo_exp, hi_exp]."""
        e = lo_exp + self.below(hi_exp - lo_exp + 1) + 127
        return (self.below(2) << 31) | (e << 23) | (self.u32() & 0x7FFFFF)

    def nice_bits(self):
        """Small integers and halves: products and sums of these are exact."""
        v = (self.below(33) - 16) / 2.0
        return bits(F32(v))

    def matrix(self, lo_exp=-8, hi_exp=8):
        return [self.float_bits(lo_exp, hi_exp) for _ in range(16)]


# --- The file -----------------------------------------------------------------

def word(w):
    return f"{w:08X}"


def outputs(results):
    return ["nan" if computed and is_nan_bits(bits(v)) else word(bits(v)) for v, computed in results]


def as_floats(ws):
    return [f32(w) for w in ws]


IDENTITY_BITS = [0x3F800000 if k % 5 == 0 else 0 for k in range(16)]


class VectorFile:
    def __init__(self):
        self.lines = []
        self.count = 0

    def comment(self, text=""):
        for line in text.splitlines() or [""]:
            self.lines.append(("# " + line).rstrip())

    def group(self, name, text):
        self.lines.append("")
        self.comment(f"group: {name}")
        self.comment(text)

    def vector(self, function, form, inputs, outs):
        self.lines.append(" ".join([function, form] + inputs + ["->"] + outs))
        self.count += 1

    def text(self):
        body = "\n".join(self.lines + ["", ""])
        return body + f"end {self.count} {seal(body)}\n"


HEADER = """\
Conformance vectors of libtarn_math, written by conformance/generate.py from
the documented rules alone (numpy float32 arithmetic, one rounding per
operation in the documented order; cos/sin to 130 digits). Do not edit:
regenerate. Format and groups: docs/conformance.md.

One call per line:  FUNCTION FORM INPUTS... -> OUTPUTS...
Words are 8 hex digits (float bit patterns), halves 4 hex digits; `nan` as
an output means any NaN (a NaN computed by arithmetic, whose payload the
platform chooses). Moved values (copies, untouched elements, packing) are
exact. A float_to_half line gives its count before its inputs.

Rotations use (float)cos((double)theta) and (float)sin((double)theta). A
rotation whose cos or sin lies within 2^-13 of a float ulp (2^16 ulps of
double) of a point halfway between two floats is left out: there a C library
whose cos/sin is off by less than that could still round to the other float.
Elsewhere any such C library gives these bits."""


def fault_summary(vf, label, faults, caught, total):
    parts = [f"{fault} {caught[fault]}" for fault in faults]
    vf.comment(f"of these {total} {label}, a build with one fault gets different bits on:")
    vf.comment("  " + ", ".join(parts))
    for fault in faults:
        if caught[fault] == 0:
            sys.exit(f"error: no vector of the {label} group catches '{fault}'")


def emit_identity(vf, rng):
    vf.group("identity", "tarn_matrix_identity overwrites every element whatever it held:\n"
             "NaN payloads, signed zeros, subnormals, the identity itself, random bits.")
    befores = [
        [0x7F800001, 0xFFC00001, 0x7FBFFFFF, 0xFFFFFFFF] * 4,
        [0x80000000] * 16,
        [0x00000001, 0x807FFFFF, 0x00400000, 0x80000001] * 4,
        IDENTITY_BITS,
        [0x7F800000, 0xFF800000, 0x7F7FFFFF, 0x00800000] * 4,
        [rng.u32() for _ in range(16)],
    ]
    for m in befores:
        vf.vector("tarn_matrix_identity", "in-place", [word(w) for w in m], [word(w) for w in IDENTITY_BITS])


def emit_copy(vf, rng):
    vf.group("copy", "tarn_matrix_copy moves bit patterns: NaN payloads (quiet and signalling,\n"
             "both signs), signed zeros, subnormals, infinities arrive unchanged; into a\n"
             "separate matrix (distinct) and onto itself (d=s).")
    sources = [
        [0x7F800001, 0xFF800001, 0x7FA00000, 0xFFBFFFFF, 0x7FC00000, 0xFFC00000, 0x7FFFFFFF,
         0xFFFFFFFF, 0x7FC00001, 0x7F812345, 0xFFD55555, 0x7FB0000F, 0x7F800100, 0xFF802000,
         0x7FE00000, 0x7F9ABCDE],
        [0x80000000, 0x00000000] * 8,
        [0x00000001, 0x80000001, 0x007FFFFF, 0x807FFFFF, 0x00400000, 0x80400000, 0x00000100,
         0x80012345, 0x00800000, 0x80800000, 0x7F7FFFFF, 0xFF7FFFFF, 0x7F800000, 0xFF800000,
         0x3F800000, 0xBF800000],
        [rng.u32() for _ in range(16)],
        [rng.u32() for _ in range(16)],
    ]
    for src in sources:
        for form in ("distinct", "d=s"):
            vf.vector("tarn_matrix_copy", form, [word(w) for w in src], [word(w) for w in src])


def emit_multiply(vf, rng):
    vf.group("multiply", "tarn_matrix_multiply: summation order, cancellation to subnormals, products\n"
             "that a fused multiply-add or a wider accumulator would round differently,\n"
             "subnormal operands, overflow, inf*0, NaNs, and random matrices; each pair\n"
             "in the forms distinct, r=a (result is lhs), r=b (result is rhs), each\n"
             "square as a=b (lhs is rhs) and r=a=b (squared in place).")
    pairs, squares = [], []

    # The documented summation-order case: 1e8 + 1 rounds back to 1e8.
    a = [0] * 16
    a[0], a[4], a[8], a[12] = 0x4CBEBC20, 0x3F800000, 0xCCBEBC20, 0
    b = [0x3F800000, 0x3F800000, 0x3F800000, 0] + [0] * 12
    pairs.append((a, b))

    # Identity times a matrix with +inf at element 1: 0*inf terms give NaN.
    m = [rng.nice_bits() for _ in range(16)]
    m[1] = 0x7F800000
    pairs.append((IDENTITY_BITS, m))
    # Identity times a finite matrix with -0 elements: -0 + +0 is +0.
    m = [rng.nice_bits() for _ in range(16)]
    for k in (0, 5, 6, 11, 15):
        m[k] = 0x80000000
    pairs.append((IDENTITY_BITS, m))
    pairs.append((m, IDENTITY_BITS))

    # Cancellation: column 1 of lhs is column 0 times g, row 1 of rhs is
    # row 0 divided by -g (rows 2 and 3 zero), so every element sums two
    # nearly opposite rounded products. The unfused sum keeps both roundings,
    # a fused one only the second; at 2^-115 and below the residues are
    # subnormal, which a flushing build zeroes.
    for product_exp in (0, -100, -115, -124):
        lhs, rhs = [0] * 16, [0] * 16
        g = f32(rng.float_bits(0, 0))
        for i in range(4):
            lhs[i] = rng.float_bits(product_exp // 2, product_exp // 2)
            lhs[4 + i] = bits(mul(f32(lhs[i]), g))
            lhs[8 + i] = rng.float_bits(-3, 3)
            lhs[12 + i] = rng.float_bits(-3, 3)
        for j in range(4):
            rhs[4 * j] = rng.float_bits(product_exp - product_exp // 2, product_exp - product_exp // 2)
            rhs[4 * j + 1] = bits(div(f32(rhs[4 * j]), g)) ^ 0x80000000
        pairs.append((lhs, rhs))

    # Products straddling the subnormal boundary, and subnormal operands.
    for lo, hi in ((-70, -56), (-75, -50)):
        pairs.append((rng.matrix(lo, hi), rng.matrix(lo, hi)))
    sub_m = rng.matrix(-2, 2)
    for k in (0, 3, 6, 9, 12, 15):
        sub_m[k] = rng.u32() & 0x807FFFFF  # subnormal (or zero) operands
    pairs.append((sub_m, rng.matrix(-2, 2)))
    pairs.append((rng.matrix(-2, 2), sub_m))

    # Overflow: products overflow to infinity, sums of large finite terms
    # overflow, opposite infinities give NaN, and inf * 0.
    big = rng.matrix(60, 70)
    pairs.append((big, rng.matrix(60, 70)))
    huge = [0x7F000000 | (rng.u32() & 0x807FFFFF) for _ in range(16)]
    pairs.append((huge, [0x3F800000 | (rng.u32() & 0x80000000) for _ in range(16)]))
    inf_m = [rng.nice_bits() for _ in range(16)]
    inf_m[2], inf_m[7], inf_m[9] = 0x7F800000, 0xFF800000, 0x7F800000
    zero_m = [rng.nice_bits() for _ in range(16)]
    for k in range(0, 16, 3):
        zero_m[k] = 0x80000000 if k % 2 else 0
    pairs.append((inf_m, zero_m))
    pairs.append((zero_m, inf_m))

    # NaN operands: the NaN spreads along its row or column.
    nan_m = rng.matrix()
    nan_m[5], nan_m[10] = 0x7FC00000, 0xFF812345
    pairs.append((nan_m, rng.matrix()))
    pairs.append((rng.matrix(), nan_m))

    # Random matrices: inexact products and sums of every magnitude mix.
    for _ in range(24):
        pairs.append((rng.matrix(), rng.matrix()))
    for _ in range(4):
        pairs.append((rng.matrix(-20, 20), rng.matrix(-20, 20)))
    for _ in range(4):
        pairs.append(([rng.nice_bits() for _ in range(16)], [rng.nice_bits() for _ in range(16)]))

    squares.append(rng.matrix())
    squares.append(rng.matrix(-20, 20))
    squares.append(rng.matrix(-70, -56))
    squares.append(inf_m)
    squares.append(nan_m)
    squares.append(big)
    for _ in range(4):
        squares.append(rng.matrix())

    caught = {fault: 0 for fault in PRODUCT_FAULTS}
    lines = 0
    for a, b in pairs:
        fa, fb = as_floats(a), as_floats(b)
        result = [(v, True) for v in product(fa, fb)]
        _count_faults(caught, fa, fb, result, weight=3)
        ins = [word(w) for w in a + b]
        for form in ("distinct", "r=a", "r=b"):
            vf.vector("tarn_matrix_multiply", form, ins, outputs(result))
            lines += 1
    for a in squares:
        fa = as_floats(a)
        result = [(v, True) for v in product(fa, fa)]
        _count_faults(caught, fa, fa, result, weight=2)
        for form in ("a=b", "r=a=b"):
            vf.vector("tarn_matrix_multiply", form, [word(w) for w in a], outputs(result))
            lines += 1
    fault_summary(vf, "multiply lines", PRODUCT_FAULTS, caught, lines)


def _count_faults(caught, fa, fb, result, weight):
    want = [bits(v) for v, _ in result]
    for fault in PRODUCT_FAULTS:
        got = product_under(fault, fa, fb)
        if got is not None and got != want:
            caught[fault] += weight


def emit_translate(vf, rng):
    vf.group("translate", "tarn_matrix_translate: M * T through the general product, zero terms and\n"
             "all: the documented (1, 2, 3) cases, a +inf element spreading through\n"
             "0*inf terms, -0 elements that the zero terms turn into +0, subnormal\n"
             "and overflowing translations, NaN translations, random matrices.")
    cases = []
    cases.append((IDENTITY_BITS, (0x3F800000, 0x40000000, 0x40400000)))
    once = [bits(v) for v, _ in translate(as_floats(IDENTITY_BITS), f32(0x3F800000), f32(0x40000000), f32(0x40400000))]
    cases.append((once, (0x3F800000, 0x40000000, 0x40400000)))
    inf4 = list(IDENTITY_BITS)
    inf4[4] = 0x7F800000
    cases.append((inf4, (0x3F800000, 0x40000000, 0x40400000)))
    negzero = [rng.nice_bits() for _ in range(16)]
    for k in (0, 1, 6, 9, 10, 15):
        negzero[k] = 0x80000000
    cases.append((negzero, (0x80000000, 0x80000000, 0x80000000)))
    cases.append((negzero, (0x00000000, 0x80000000, 0x3F800000)))
    cases.append((IDENTITY_BITS, (0x00000001, 0x80400000, 0x00800000)))  # subnormal column
    cases.append((rng.matrix(-70, -60), (0x1E800000, 0x9F000000, 0x1F7FFFFF)))
    cases.append((rng.matrix(60, 64), (0x5F000000, 0x5F7FFFFF, 0xDF000000)))  # overflow
    cases.append((IDENTITY_BITS, (0x7F7FFFFF, 0xFF7FFFFF, 0x7F800000)))
    cases.append((rng.matrix(), (0x7FC00000, 0x3F800000, 0x3F800000)))
    cases.append((rng.matrix(), (0x3F800000, 0x3F800000, 0xFF800000)))
    nan_m = rng.matrix()
    nan_m[3], nan_m[14] = 0x7FC00000, 0xFFA00001
    cases.append((nan_m, (0x3F800000, 0x40000000, 0x40400000)))
    for _ in range(40):
        cases.append((rng.matrix(), tuple(rng.float_bits(-8, 8) for _ in range(3))))
    for _ in range(4):
        cases.append((rng.matrix(-30, 30), tuple(rng.float_bits(-30, 30) for _ in range(3))))

    caught = {fault: 0 for fault in PRODUCT_FAULTS if fault != "swapped operands"}
    for m, (tx, ty, tz) in cases:
        fm = as_floats(m)
        result = translate(fm, f32(tx), f32(ty), f32(tz))
        t = identity_matrix()
        t[12], t[13], t[14] = f32(tx), f32(ty), f32(tz)
        want = [bits(v) for v, _ in result]
        for fault in caught:
            got = product_under(fault, fm, t)
            if got is not None and got != want:
                caught[fault] += 1
        vf.vector("tarn_matrix_translate", "in-place", [word(w) for w in m] + [word(tx), word(ty), word(tz)],
                  outputs(result))
    fault_summary(vf, "translate lines", list(caught), caught, len(cases))


def emit_rotate(vf, rng):
    vf.group("rotate", "tarn_matrix_rotate: R * M with R built from (float)cos((double)theta),\n"
             "(float)sin((double)theta), theta = (angle * -pi_f) / 180. Quarter turns about\n"
             "each axis, 30 degrees about (1, 1, 1), axes of any length (a squared length\n"
             "of exactly 1 skips the normalisation), the zero and the underflowing axis\n"
             "(the matrix, NaN payloads included, stays untouched), axes whose squares\n"
             "are subnormal, the overflowing finite axis (pre-scaled by 2^-66), infinite\n"
             "and NaN axes, NaN, infinite, huge and subnormal angles, random matrices.")
    one, zero = 0x3F800000, 0
    unit_axes = [(one, zero, zero), (zero, one, zero), (zero, zero, one), (0xBF800000, zero, zero)]
    cases = []
    for axis in unit_axes[:3]:
        for angle in (90.0, -90.0, 180.0, 270.0, 360.0, -180.0, 450.0, 720.0, 45.0):
            cases.append((IDENTITY_BITS, bits(F32(angle)), axis))
    cases.append((IDENTITY_BITS, bits(F32(90.0)), unit_axes[3]))
    cases.append((IDENTITY_BITS, bits(F32(90.0)), (zero, zero, 0x40000000)))  # same as (0, 0, 1)
    cases.append((IDENTITY_BITS, bits(F32(30.0)), (one, one, one)))
    model = [bits(v) for v, _ in translate(as_floats(IDENTITY_BITS), f32(0x3F000000), ZERO, f32(0xC0000000))]
    cases.append((model, bits(F32(30.0)), (one, one, one)))
    translated = [bits(v) for v, _ in translate(as_floats(IDENTITY_BITS), ONE, ZERO, ZERO)]
    cases.append((translated, bits(F32(90.0)), (zero, zero, one)))
    cases.append((IDENTITY_BITS, bits(F32(0.0)), (one, one, one)))
    cases.append((IDENTITY_BITS, 0x80000000, (one, zero, zero)))  # -0 degrees
    cases.append((IDENTITY_BITS, bits(F32(60.0)), (bits(F32(0.6)), bits(F32(0.8)), zero)))

    # No axis: the matrix stays bit for bit what it was, whatever the angle.
    keep = [0x7F800001, 0x80000000, 0xFFC00001, 0x00000001] * 4
    for axis in [(zero, zero, zero), (0x80000000, zero, 0x80000000), (bits(F32(1e-30)), zero, zero),
                 (bits(F32(1e-23)), bits(F32(1e-23)), bits(F32(-1e-23))), (0x00000001, 0x80000001, 0x007FFFFF)]:
        cases.append((keep, bits(F32(30.0)), axis))
    cases.append((keep, 0x7FC00000, (zero, zero, zero)))
    # Squares that are subnormal but not zero: the axis is still an axis.
    for axis in [(bits(F32(1e-20)), zero, zero), (bits(F32(1e-22)), bits(F32(1e-22)), zero),
                 (bits(F32(3e-20)), bits(F32(-2e-20)), bits(F32(1e-20))), (0x1F800000, zero, 0x1F000000)]:
        cases.append((IDENTITY_BITS, bits(F32(30.0)), axis))
        cases.append((rng.matrix(), bits(F32(-75.0)), axis))
    # Finite axes whose squared length overflows: the 2^-66 pre-scale.
    for axis in [(bits(F32(1e20)), zero, zero), (zero, bits(F32(-1e20)), zero),
                 (bits(F32(1.5e19)), bits(F32(1.5e19)), bits(F32(1.5e19))),
                 (0x5F800000, zero, zero), (0x7F7FFFFF, 0x7F7FFFFF, 0x7F7FFFFF),
                 (0x7F7FFFFF, 0xFF7FFFFF, one), (bits(F32(1e20)), one, bits(F32(1e-10))),
                 (bits(F32(3e38)), bits(F32(-1e30)), bits(F32(2e37)))]:
        cases.append((IDENTITY_BITS, bits(F32(30.0)), axis))
        cases.append((rng.matrix(), bits(F32(123.0)), axis))
    # Just below overflow: the plain formula, no pre-scale.
    for axis in [(0x5F7FFFFF, zero, zero), (bits(F32(1e19)), bits(F32(1e19)), bits(F32(1e19)))]:
        cases.append((IDENTITY_BITS, bits(F32(30.0)), axis))
    # Non-finite axes: no pre-scale, NaNs through the normalisation.
    for axis in [(0x7F800000, zero, zero), (one, 0xFF800000, one), (0x7FC00000, one, one)]:
        cases.append((IDENTITY_BITS, bits(F32(30.0)), axis))
    # Non-finite, huge and tiny angles.
    for angle in (0x7FC00000, 0xFFC00001, 0x7F800000, 0xFF800000, 0x7F7FFFFF, bits(F32(1e37)),
                  bits(F32(-3e35)), bits(F32(1e10)), bits(F32(36000.5)), bits(F32(-1e6)),
                  0x00000001, 0x80012345, bits(F32(1e-30)), bits(F32(1e-10))):
        cases.append((IDENTITY_BITS, angle, (one, bits(F32(2.0)), bits(F32(-3.0)))))
        cases.append((rng.matrix(), angle, (zero, zero, one)))
    # Matrices with non-finite elements.
    inf_m = rng.matrix()
    inf_m[1], inf_m[8] = 0x7F800000, 0xFF800000
    cases.append((inf_m, bits(F32(30.0)), (one, one, one)))
    cases.append((inf_m, bits(F32(90.0)), (zero, zero, one)))
    nan_m = rng.matrix()
    nan_m[3], nan_m[6] = 0x7FC00000, 0xFF812345
    cases.append((nan_m, bits(F32(30.0)), (one, one, one)))
    # Arbitrary axes of every length and arbitrary angles.
    for _ in range(240):
        axis = tuple(rng.float_bits(-6, 6) for _ in range(3))
        cases.append((rng.matrix(), rng.float_bits(-4, 9), axis))
    for _ in range(80):
        e = rng.below(120) - 60
        axis = tuple(rng.float_bits(e - 3, e + 3) for _ in range(3))
        cases.append((rng.matrix(), rng.float_bits(-4, 9), axis))
    for _ in range(60):
        axis = tuple(rng.float_bits(-6, 6) if rng.below(3) else 0 for _ in range(3))
        angle = bits(F32(float(rng.below(2881)) / 4.0 - 360.0))
        cases.append((rng.matrix(), angle, axis))

    left_out = []
    written = 0
    for m, angle, (x, y, z) in cases:
        try:
            result = rotate(as_floats(m), f32(angle), f32(x), f32(y), f32(z))
        except NearRoundingBoundary:
            left_out.append((angle, x, y, z))
            continue
        vf.vector("tarn_matrix_rotate", "in-place",
                  [word(w) for w in m] + [word(angle), word(x), word(y), word(z)], outputs(result))
        written += 1
    vf.comment(f"{written} rotations; left out, cos or sin too close to a float rounding boundary: "
               f"{len(left_out)}" + (" (angle x y z):" if left_out else ""))
    for angle, x, y, z in left_out:
        vf.comment(f"  {word(angle)} {word(x)} {word(y)} {word(z)}")


def emit_scale(vf, rng):
    vf.group("scale", "tarn_matrix_scale: 12 products, rows 0-2 only. The documented cases, row 3\n"
             "left alone even when it holds NaN payloads or the factors are NaN, inf*0,\n"
             "overflow, subnormal results, signed zeros, random matrices.")
    translated = [bits(v) for v, _ in translate(as_floats(IDENTITY_BITS), ONE, f32(0x40000000), f32(0x40400000))]
    inf4 = list(IDENTITY_BITS)
    inf4[4] = 0x7F800000
    row3 = rng.matrix()
    row3[3], row3[7], row3[11], row3[15] = 0x7F800001, 0xFFC00001, 0x80000000, 0x00000001
    cases = [
        (translated, (0x40000000, 0x40400000, 0x40800000)),
        (inf4, (0x00000000, 0x3F800000, 0x3F800000)),
        (row3, (0x7FC00000, 0xFF800000, 0x80000000)),
        (row3, (0x3F800000, 0x3F800000, 0x3F800000)),
        (rng.matrix(100, 127), (0x7F000000, 0x3F800000, 0xC2C80000)),   # overflow
        (rng.matrix(-100, -94), (0x30800000, 0x3F000000, 0x2F800000)),  # subnormal results
        (rng.matrix(), (0x80000000, 0x00000000, 0x00000001)),
        ([rng.u32() for _ in range(16)], (0x3F800000, 0xBF800000, 0x40000000)),
    ]
    for _ in range(30):
        cases.append((rng.matrix(), tuple(rng.float_bits(-8, 8) for _ in range(3))))
    caught = 0
    for m, (sx, sy, sz) in cases:
        result = scale(as_floats(m), f32(sx), f32(sy), f32(sz))
        if any(is_subnormal_bits(bits(v)) for v, _ in result):
            caught += 1
        vf.vector("tarn_matrix_scale", "in-place", [word(w) for w in m] + [word(sx), word(sy), word(sz)],
                  outputs(result))
    vf.comment(f"of these {len(cases)} scale lines, {caught} have subnormal results (a flushing build zeroes them)")


HALF_LENGTHS = [1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 23, 24, 25, 31, 32, 33, 47, 48, 63, 64]


def half_boundaries():
    """Every edge of the rule, each with its neighbours, both signs."""
    base = set()
    for e in (0, 1, 2, 102, 103, 111, 112, 113, 114, 126, 127, 128, 141, 142, 143, 144, 200, 254, 255):
        for f in (0, 1, 0x1000, 0x1FFF, 0x2000, 0x2001, 0x3FFF, 0x400000, 0x7FDFFF, 0x7FE000, 0x7FFFFF):
            base.add((e << 23) | f)
    for v in (0x3EAAAAAB, 0x3F7FFFFF, 0x40490FDB, 0x477FE000, 0x477FF000, 0x477FFFFF, 0x47800000,
              0x501502F9, 0x38800000, 0x38000000, 0x33800000, 0x387FFFFF, 0x7F802000, 0x7F801FFF):
        base.add(v)
    edges = set()
    for v in base:
        for d in (-1, 0, 1):
            w = (v + d) & 0x7FFFFFFF
            edges.add(w)
            edges.add(w | 0x80000000)
    return sorted(edges)


def emit_float_to_half(vf, rng):
    vf.group("float_to_half", "tarn_float_to_half: every boundary of the rule with its neighbours and\n"
             "both signs (zero, float subnormals, below and at 2^-14, the exponents 112,\n"
             "113, 142 and 143, 65504..65536, infinities, NaNs with and without top\n"
             "fraction bits; 0x7F800001 packs to 0x7C01, the library's choice), then a\n"
             "pseudo-random sample of all 2^32 patterns and of the exponents near the\n"
             "edges. Lines of 1 to 64 elements cover every vector kernel's tail; some\n"
             "pack in place (d=s); count 0 and -1 write nothing.")
    patterns = half_boundaries()
    patterns += [rng.u32() for _ in range(8192)]
    patterns += [(rng.below(2) << 31) | ((100 + rng.below(50)) << 23) | (rng.u32() & 0x7FFFFF) for _ in range(1024)]
    patterns += [(rng.below(2) << 31) | 0x7F800000 | (rng.u32() & 0x1FFF) | 1 for _ in range(64)]

    caught = {fault: 0 for fault in HALF_FAULTS}
    lines = 0
    for count in (0, -1):
        vf.vector("tarn_float_to_half", "distinct", [str(count)], [])
        lines += 1
    pos, turn = 0, 0
    while pos < len(patterns):
        n = HALF_LENGTHS[turn % len(HALF_LENGTHS)]
        chunk = patterns[pos:pos + n]
        form = "d=s" if turn % 5 == 4 else "distinct"
        halves = [float_to_half(v) for v in chunk]
        for fault in HALF_FAULTS:
            if any(half_under(fault, v) != h for v, h in zip(chunk, halves)):
                caught[fault] += 1
        vf.vector("tarn_float_to_half", form, [str(len(chunk))] + [word(v) for v in chunk],
                  [f"{h:04X}" for h in halves])
        lines += 1
        pos += n
        turn += 1
    fault_summary(vf, "float_to_half lines", HALF_FAULTS, caught, lines)


def generate():
    vf = VectorFile()
    vf.comment(HEADER)
    vf.lines.append("")
    vf.lines.append(f"tarn_math-vectors 2 {interface_version()}")
    with np.errstate(all="ignore"):  # overflow and invalid are data here
        self_test()
        emit_identity(vf, SplitMix64(0x1D))
        emit_copy(vf, SplitMix64(0xC0))
        emit_multiply(vf, SplitMix64(0x3417))
        emit_translate(vf, SplitMix64(0x7A))
        emit_rotate(vf, SplitMix64(0x207A7E))
        emit_scale(vf, SplitMix64(0x5CA1E))
        emit_float_to_half(vf, SplitMix64(0x4A1F))
    return vf.text()


def reseal(path):
    """Writes the checksum of a hand-written file (the test fixtures) into
    its end line, `end N crc32=...`, which must be its last line."""
    try:
        with open(path, encoding="ascii", newline="") as f:
            text = f.read()
    except OSError as e:
        sys.exit(f"error: cannot read {path}: {e.strerror}")
    m = re.search(r"(^|\n)(end \d+)( crc32=[0-9A-Fa-f]{8})?\n$", text)
    if not m:
        sys.exit(f"error: {path} does not end with a line 'end N' or 'end N crc32=XXXXXXXX'")
    body = text[:m.start(2)]
    with open(path, "w", encoding="ascii", newline="") as f:
        f.write(body + f"{m.group(2)} {seal(body)}\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", "-o", default=os.path.join(HERE, "vectors.txt"),
                        help="where to write the vectors (default: vectors.txt beside this script)")
    parser.add_argument("--seal", metavar="FILE",
                        help="instead, write the checksum of a hand-written FILE into its end line")
    args = parser.parse_args()
    if args.seal:
        reseal(args.seal)
        return
    text = generate()
    try:
        with open(args.output, "w", encoding="ascii", newline="\n") as out:
            out.write(text)
    except OSError as e:
        sys.exit(f"error: cannot write {args.output}: {e.strerror}")


if __name__ == "__main__":
    main()
