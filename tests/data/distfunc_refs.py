#!/usr/bin/python3
"""Write distfunc_refs.tsv: reference values of the special functions from scipy.

Columns: function name, three arguments, the scipy value, and a second,
independent value where one is available (nan otherwise), all with 17
significant digits. The arguments are in the order of the C++ functions (x or p
first, then the shape parameters).

The second value guards against scipy's own errors, which exceed 1e-13 in some
tails (cephes' incomplete beta for shapes near 1e4 or b = 0.01 near x = 1, the
normal tail beyond |z| = 20 where ndtr rounds z/sqrt(2), the gamma lower tail
for large shapes):
- lnGamma: math.lgamma;
- gammaCDF: exact Poisson sums in 50-digit decimal arithmetic (integer shapes);
- gammaQuantile: scipy.special.gdtrix (the published inverse) beside gammaincinv;
- betaCDF: exact binomial sums in decimal arithmetic for integer shapes, else
  scipy's Boost-based beta distribution function;
- betaQuantile: scipy's Boost-based beta quantile (betaincinv misses by far
  for p = 1 - 1e-12 and large b);
- normalCDF: series and continued fraction in 50-digit decimal arithmetic.

Run: /usr/bin/python3 tests/data/distfunc_refs.py
"""
import math
import os
import warnings
from decimal import Decimal, getcontext

import numpy as np
import scipy
import scipy.special as sp
from scipy.stats import _boost

getcontext().prec = 50
PI = Decimal("3.14159265358979323846264338327950288419716939937510")
NAN = float("nan")

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "distfunc_refs.tsv")

SHAPES = [0.01, 0.05, 0.1, 0.3, 0.5, 0.9, 1.0, 1.5, 2.0, 2.5, 5.0, 10.0, 19.5,
          20.0, 37.3, 100.0, 499.0, 1000.0, 1e4]
PROBS = [1e-300, 1e-100, 1e-30, 1e-10, 1e-5, 0.001, 0.01, 0.1, 0.25, 0.5, 0.75,
         0.9, 0.99, 0.999, 1 - 1e-5, 1 - 1e-10, 1 - 1e-16]


def fmt(v):
    return "%.17g" % v


def gamma_p_exact(a, x):
    """P(a, x) for a positive integer a: e^-x sum_{k>=a} x^k/k!, in decimal."""
    x = Decimal(x)
    term = Decimal(1)
    for k in range(1, int(a) + 1):
        term = term * x / k          # x^a / a!
    total = Decimal(0)
    k = int(a)
    while True:
        total += term
        k += 1
        term = term * x / k
        if k > x and term < total * Decimal("1e-40"):
            break
    return float((-x).exp() * total)


def beta_cdf_exact(x, a, b):
    """I_x(a, b) for positive integers a, b: the binomial upper tail, in decimal."""
    a, b = int(a), int(b)
    n = a + b - 1
    x = Decimal(x)
    y = 1 - x
    if y == 0:
        return 1.0
    term = Decimal(math.comb(n, a)) * x ** a * y ** (n - a)
    total = Decimal(0)
    j = a
    while j <= n:
        total += term
        if j > n * x and term < total * Decimal("1e-40"):
            break
        term = term * (n - j) / (j + 1) * x / y
        j += 1
    return float(total)


def normal_upper_exact(x):
    """Q(x) = 1 - Phi(x) for x >= 0, in decimal."""
    x = Decimal(x)
    phi = (-(x * x) / 2).exp() / (2 * PI).sqrt()
    if x < 3:
        # Q = 1/2 - phi * sum x^(2n+1) / (1*3*...*(2n+1))
        term = x
        total = Decimal(0)
        n = 0
        while abs(term) > Decimal("1e-60"):
            total += term
            n += 1
            term = term * x * x / (2 * n + 1)
        return Decimal("0.5") - phi * total
    f = x
    for k in range(4000, 0, -1):
        f = x + k / f
    return phi / f


def normal_cdf_exact(z):
    if z < 0:
        return float(normal_upper_exact(-z))
    return float(1 - normal_upper_exact(z))


def main():
    warnings.simplefilter("ignore")   # scipy's Boost wrappers warn at the edges
    rows = []

    def add(name, a, b, c, v, alt=NAN):
        v = float(v)
        alt = float(alt)
        if not np.isfinite(alt):
            alt = NAN
        if np.isfinite(v):
            rows.append((name, a, b, c, v, float(alt)))

    # log-gamma on positive x, including the range splits 0.8, 2.25 and 10.
    xs = sorted(set(list(np.logspace(-300, 300, 61)) + list(np.logspace(-3, 3, 121)) +
                    [0.2, 0.5, 0.6, 0.79, 0.8, 0.81, 1.0, 1.3, 2.0, 2.24, 2.25, 2.26,
                     3.0, 9.99, 10.0, 10.01, 170.5, 1e4]))
    for x in xs:
        add("lnGamma", x, 0.0, 0.0, sp.gammaln(x), math.lgamma(x))

    # Gamma distribution function: x at the quantiles of each shape and beyond,
    # with a scale other than one to exercise the rate.
    for a in SHAPES:
        for scale in (1.0, 2.5):
            pts = set()
            for p in PROBS[1:-1]:
                pts.add(float(sp.gammaincinv(a, p)))
            for m in (1e-6, 0.01, 0.5, 0.9, 1.0, 1.1, 2.0, 5.0):
                pts.add(a * m)
            for x in sorted(pts):
                if x <= 0.0:
                    continue
                X = x * scale
                z = X * (1.0 / scale)   # the argument the C++ code forms
                alt = gamma_p_exact(a, z) if a == int(a) else NAN
                add("gammaCDF", X, a, scale, sp.gammainc(a, z), alt)

    # Gamma quantile, against gdtrix (same published inverse) and gammaincinv.
    for a in SHAPES:
        for p in PROBS:
            add("gammaQuantile", p, a, 2.0, 2.0 * sp.gammaincinv(a, p), sp.gdtrix(0.5, a, p))

    # Beta distribution function.
    bshapes = [0.01, 0.1, 0.5, 1.0, 2.0, 5.0, 14.5, 40.0, 120.0, 1000.0, 1e4]
    xgrid = [1e-300, 1e-20, 1e-8, 1e-3, 0.01, 0.05, 0.1, 0.2, 0.3, 0.45, 0.5, 0.55,
             0.7, 0.8, 0.9, 0.97, 0.999, 1 - 1e-9]
    for a in bshapes:
        for b in bshapes:
            pts = set(xgrid)
            for p in (1e-10, 0.01, 0.5, 0.99, 1 - 1e-10):
                x = float(sp.betaincinv(a, b, p))
                if 0.0 < x < 1.0:
                    pts.add(x)
            pts.add(a / (a + b))
            for x in sorted(pts):
                if a == int(a) and b == int(b):
                    alt = beta_cdf_exact(x, a, b)
                else:
                    alt = _boost._beta_cdf(x, a, b)
                add("betaCDF", x, a, b, sp.betainc(a, b, x), alt)

    # Shapes below the machine epsilon take the series for tiny a or b, and
    # both below 1e-3 eps the limit b / (a + b).
    for a, b in [(1e-20, 0.5), (1e-17, 3.0), (1e-17, 2e4), (0.5, 1e-20), (40.0, 1e-17),
                 (1e-20, 1e-21)]:
        for x in (1e-10, 0.01, 0.3, 0.5, 0.8, 0.999):
            add("betaCDF", x, a, b, sp.betainc(a, b, x), _boost._beta_cdf(x, a, b))

    # Beta quantile.
    qshapes = [0.1, 0.5, 1.0, 2.0, 5.0, 30.0, 200.0, 1e4]
    for a in qshapes:
        for b in qshapes:
            for p in (1e-12, 1e-6, 0.001, 0.01, 0.1, 0.3, 0.5, 0.7, 0.9, 0.99, 0.999,
                      1 - 1e-6, 1 - 1e-12, 1 - 1e-16):
                try:
                    alt = _boost._beta_ppf(p, a, b)
                except OverflowError:
                    alt = NAN
                add("betaQuantile", p, a, b, sp.betaincinv(a, b, p), alt)

    # Normal distribution function and quantile.
    for z in list(np.linspace(-38.0, 9.0, 189)) + [-0.66291, 0.66291, -5.656854248, 5.656854248]:
        x = z * 1.5 + 0.25
        z = (x - 0.25) / 1.5
        add("normalCDF", x, 0.25, 1.5, sp.ndtr(z), normal_cdf_exact(z))
    for p in PROBS + [0.3, 0.6, 0.975]:
        add("normalQuantile", p, -1.0, 3.0, -1.0 + 3.0 * sp.ndtri(p))

    with open(OUT, "w") as f:
        f.write("# special function references from scipy %s, numpy %s\n"
                % (scipy.__version__, np.__version__))
        f.write("# function\targ1\targ2\targ3\tscipy\tsecond\n")
        for name, a, b, c, v, alt in rows:
            f.write("\t".join([name, fmt(a), fmt(b), fmt(c), fmt(v), fmt(alt)]) + "\n")
    print("wrote %d rows to %s" % (len(rows), OUT))


if __name__ == "__main__":
    main()
