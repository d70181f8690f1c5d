#!/usr/bin/python3
"""Derives the constants of src/matrix/sincos_kernel.h and prints them as
C++ hex-float literals.

- pi/2 split for the reduction: P1 keeps 31 significant bits, P2 the next
  32, P3 the next 53, each rounded to nearest from what is left.
- sin r ~ r + r^3 * S(r^2) and cos r ~ 1 - r^2/2 + r^4 * C(r^2) on
  |r| <= pi/4 (a little more: k comes from a rounded product), S and C of
  degree 5 in u = r^2 (and C of degree 4 for the reduced kernel: one
  step less on its way, for about one ulp more), fitted by least squares on the relative error of
  sin or cos over many Chebyshev points, which comes close to the best
  uniform fit. Its error (printed, below 2^-57 of the result) is far below
  the double rounding of the evaluation, which decides the kernel's bound
  (tools/trig/sincos_error.cpp measures that over every float).
  The coefficients are rounded to double one at a time, lowest power first,
  the rest refitted each time so the rounding of one is absorbed by those
  after it.

Needs mpmath (Debian: python3-mpmath). Run: /usr/bin/python3 tools/trig/fit_sincos.py
"""
import sys

try:
    import mpmath
    from mpmath import mp, mpf
except ImportError:
    sys.exit("fit_sincos.py: needs mpmath (apt-get install python3-mpmath)")

mp.prec = 300
DEGREE = 5  # in u = r^2: S, C have 6 coefficients each
REDUCED_COS_DEGREE = 4  # the reduced kernel's C (sincos_kernel.h)
R_MAX = mp.pi / 4 * (1 + mpf(2) ** -20)


def to_double(x):
    """x rounded to the nearest double."""
    return float(mpmath.mpf(x))


def rounded_to_bits(x, bits):
    m, e = mpmath.frexp(x)  # x = m * 2^e, 0.5 <= |m| < 1
    return mpmath.ldexp(mpmath.nint(mpmath.ldexp(m, bits)), e - bits)


def split_half_pi():
    rest = mp.pi / 2
    parts = []
    for bits in (31, 32, 53):
        p = rounded_to_bits(rest, bits)
        parts.append(p)
        rest -= p
    return parts, rest


def sin_rest(u):  # (sin r - r) / r^3
    r = mpmath.sqrt(u)
    return (mpmath.sin(r) - r) / (r * u) if u != 0 else mpf(-1) / 6


def cos_rest(u):  # (cos r - 1 + r^2/2) / r^4
    r = mpmath.sqrt(u)
    return (mpmath.cos(r) - 1 + u / 2) / (u * u) if u != 0 else mpf(1) / 24


def fit(f, fixed, degree):
    """Least-squares fit of f over 400 Chebyshev points of [0, R_MAX], weighted
    by r^k / g(r), the factor that turns an error in f into a relative error
    of sin or cos; the first len(fixed) coefficients are held at the given
    values. Close to the best uniform fit at these degrees."""
    free = degree + 1 - len(fixed)
    rows, rhs = [], []
    for i in range(400):
        r = R_MAX * mpmath.cos((2 * i + 1) * mp.pi / 1600)  # nodes on [0, R_MAX]
        u = r * r
        w = f.weight(r)
        rows.append([w * u ** (len(fixed) + j) for j in range(free)])
        rhs.append(w * (f(u) - sum(c * u ** i for i, c in enumerate(fixed))))
    a = mpmath.matrix(rows)
    b = mpmath.matrix(rhs)
    solution = mpmath.lu_solve(a.T * a, a.T * b)
    return list(fixed) + [solution[j] for j in range(free)]


def rounded_fit(f, degree=DEGREE):
    fixed = []
    while len(fixed) <= degree:
        coeffs = fit(f, fixed, degree)
        fixed.append(mpf(to_double(coeffs[len(fixed)])))
    return fixed


def worst_relative_error(evaluate, exact):
    worst = mpf(0)
    for i in range(1, 4001):
        r = R_MAX * i / 4000
        worst = max(worst, abs(evaluate(r) / exact(r) - 1))
    return worst


sin_rest.weight = lambda r: r ** 3 / mpmath.sin(r)
cos_rest.weight = lambda r: r ** 4 / mpmath.cos(r)


def main():
    (p1, p2, p3), tail = split_half_pi()
    s = rounded_fit(sin_rest)
    c = rounded_fit(cos_rest)
    c_reduced = rounded_fit(cos_rest, REDUCED_COS_DEGREE)
    sin_poly = lambda r: r + r ** 3 * sum(k * (r * r) ** i for i, k in enumerate(s))
    cos_poly = lambda r: 1 - r * r / 2 + r ** 4 * sum(k * (r * r) ** i for i, k in enumerate(c))
    print("// pi/2 = P1 + P2 + P3 + %s" % mpmath.nstr(tail, 3))
    for name, p in (("kHalfPi1", p1), ("kHalfPi2", p2), ("kHalfPi3", p3)):
        print("constexpr double %s = %s;" % (name, to_double(p).hex()))
    print("constexpr double kTwoOverPi = %s;" % to_double(2 / mp.pi).hex())
    print("// sin: r + r^3 * (S0 + u * (S1 + ... )), u = r^2; fit error %s"
          % mpmath.nstr(worst_relative_error(sin_poly, mpmath.sin), 3))
    print("constexpr double kSin[6] = {%s};" % ", ".join(to_double(k).hex() for k in s))
    print("// cos: 1 - u/2 + u^2 * (C0 + u * (C1 + ...)); fit error %s"
          % mpmath.nstr(worst_relative_error(cos_poly, mpmath.cos), 3))
    print("constexpr double kCos[6] = {%s};" % ", ".join(to_double(k).hex() for k in c))
    reduced_cos_poly = lambda r: (1 - r * r / 2
                                  + r ** 4 * sum(k * (r * r) ** i for i, k in enumerate(c_reduced)))
    print("// the reduced kernel's cos: C of degree %d; fit error %s"
          % (REDUCED_COS_DEGREE, mpmath.nstr(worst_relative_error(reduced_cos_poly, mpmath.cos), 3)))
    print("constexpr double kReducedCos[%d] = {%s};"
          % (REDUCED_COS_DEGREE + 1, ", ".join(to_double(k).hex() for k in c_reduced)))
    for a, b in ((p1, 31), (p2, 32), (p3, 53)):
        assert rounded_to_bits(a, b) == a


if __name__ == "__main__":
    main()
