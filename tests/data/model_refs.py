#!/usr/bin/python3
"""Writes model_refs.tsv: reference values for the substitution-model tests.

Transition matrices are scipy.linalg.expm of rate matrices built here from the
models' definitions (mean rate 1 for the nucleotide and codon models); the codon
model's 61 sense codons and their synonymy come from the standard genetic code
written in the usual T, C, A, G order; discrete-gamma
category means are partial expectations of the mean-1 gamma distribution
between scipy.stats.gamma quantiles, integrated numerically.

Each line: a kind, then tab-separated numbers written with 17 significant digits.
Run: /usr/bin/python3 tests/data/model_refs.py
"""
import os

import numpy as np
from scipy import integrate, linalg, stats

EDGES = [0.0, 0.001, 0.1, 0.5, 1.0, 3.0, 20.0]
MIN_EDGE = 1e-8  # the models treat shorter edges as this long


def fmt(x):
    return "%.17g" % x


def nucleotide_q(kappa, pi):
    """HKY85 rate matrix scaled to one substitution per unit time (JC when kappa 1, pi equal)."""
    q = np.zeros((4, 4))
    for i in range(4):
        for j in range(4):
            if i != j:
                transition = {i, j} in ({0, 2}, {1, 3})
                q[i, j] = (kappa if transition else 1.0) * pi[j]
        q[i, i] = -q[i].sum()
    mean_rate = -np.dot(pi, np.diag(q))
    return q / mean_rate


def reversible_q(rates, pi):
    """Rate matrix with exchange rates for the pairs (0,1), (0,2), .., (n-2,n-1), scaled to mean rate 1."""
    n = len(pi)
    q = np.zeros((n, n))
    k = 0
    for i in range(n):
        for j in range(i + 1, n):
            q[i, j] = rates[k] * pi[j]
            q[j, i] = rates[k] * pi[i]
            k += 1
    q -= np.diag(q.sum(axis=1))
    return q / -np.dot(pi, np.diag(q))


# Standard genetic code, first position slowest, each position in the order T, C, A, G.
STANDARD_CODE_TCAG = "FFLLSSSSYY**CC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG"


def sense_codons():
    """The 61 sense codons with their amino acids, in the order AAA, AAC, .., TTT."""
    tcag = "TCAG"
    code = {}
    for x, aa in enumerate(STANDARD_CODE_TCAG):
        code[tcag[x // 16] + tcag[(x // 4) % 4] + tcag[x % 4]] = aa
    codons = [a + b + c for a in "ACGT" for b in "ACGT" for c in "ACGT"]
    return [(c, code[c]) for c in codons if code[c] != "*"]


def codon_rates(kappa, omega):
    codons = sense_codons()
    purines = set("AG")
    rates = []
    for i in range(len(codons)):
        for j in range(i + 1, len(codons)):
            (ci, ai), (cj, aj) = codons[i], codons[j]
            diff = [(x, y) for x, y in zip(ci, cj) if x != y]
            if len(diff) != 1:
                rates.append(0.0)
                continue
            x, y = diff[0]
            transition = (x in purines) == (y in purines)
            r = kappa if transition else 1.0
            rates.append(r if ai == aj else omega * r)
    return rates


def codon_freqs(nuc):
    f = dict(zip("ACGT", nuc))
    v = np.array([f[c[0]] * f[c[1]] * f[c[2]] for c, _ in sense_codons()])
    return v / v.sum()


def binary_q(kappa, s):
    """Two states with stationary frequencies 1/(k+1), k/(k+1) and s expected changes per unit time."""
    pi0 = 1.0 / (kappa + 1.0)
    pi1 = 1.0 - pi0
    a, b = s / (2.0 * pi0), s / (2.0 * pi1)
    return np.array([[-a, a], [b, -b]])


def irreversible_q(s, loss):
    return np.array([[0.0, 0.0], [s, -s]]) if loss else np.array([[-s, s], [0.0, 0.0]])


def pmat(q, t):
    return linalg.expm(q * max(t, MIN_EDGE))


def gamma_categories(shape, n):
    g = stats.gamma(shape, scale=1.0 / shape)
    bounds = [0.0] + [g.ppf(i / n) for i in range(1, n)]
    edges = bounds + [np.inf]
    means = []
    for lo, hi in zip(edges[:-1], edges[1:]):
        pe, _ = integrate.quad(lambda x: x * g.pdf(x), lo, hi, epsabs=0, epsrel=1e-13, limit=200)
        means.append(pe * n)
    return means, bounds


def main():
    rows = []
    for t in EDGES:
        rows.append(["pmat_jc", 1.0, 0.25, 0.25, 0.25, 0.25, t] + list(pmat(nucleotide_q(1.0, [0.25] * 4), t).ravel()))
    for kappa, pi in [(1.0, [0.25] * 4), (2.0, [0.1, 0.2, 0.3, 0.4]), (4.0, [0.4, 0.1, 0.2, 0.3]),
                      (0.3, [0.25, 0.25, 0.25, 0.25]), (25.0, [0.05, 0.45, 0.35, 0.15])]:
        for t in EDGES:
            rows.append(["pmat_hky", kappa] + pi + [t] + list(pmat(nucleotide_q(kappa, np.array(pi)), t).ravel()))
    for rates, pi in [([1.0] * 6, [0.25] * 4), ([1.0, 4.0, 0.5, 0.8, 3.0, 1.2], [0.1, 0.2, 0.3, 0.4]),
                      ([0.3, 8.0, 0.1, 0.05, 12.0, 1.0], [0.4, 0.05, 0.15, 0.4]),
                      ([1.0, 0.0, 2.0, 0.0, 1.0, 3.0], [0.2, 0.3, 0.3, 0.2])]:
        total = sum(rates)
        for t in EDGES:
            q = reversible_q(np.array(rates), np.array(pi))
            rows.append(["pmat_gtr"] + [r / total for r in rates] + pi + [t] + list(pmat(q, t).ravel()))
    for kappa, omega, nuc in [(1.0, 1.0, [0.25] * 4), (2.5, 0.2, [0.1, 0.2, 0.3, 0.4]),
                              (8.0, 3.0, [0.3, 0.2, 0.15, 0.35])]:
        q = reversible_q(np.array(codon_rates(kappa, omega)), codon_freqs(nuc))
        for t in (0.0, 0.3, 2.0):
            rows.append(["pmat_codon", kappa, omega] + nuc + [t] + list(pmat(q, t).ravel()))
    for kappa, s in [(1.0, 1.0), (3.0, 0.5), (0.2, 2.0)]:
        for t in EDGES:
            rows.append(["pmat_binary", kappa, s, t] + list(pmat(binary_q(kappa, s), t).ravel()))
    for loss in (1, 0):
        for s in (1.0, 0.25):
            for t in EDGES:
                rows.append(["pmat_irreversible", loss, s, t] + list(pmat(irreversible_q(s, loss), t).ravel()))
    for shape, n in [(0.5, 4), (0.1, 4), (1.0, 2), (2.0, 5), (10.0, 8), (0.5, 1)]:
        means, bounds = gamma_categories(shape, n)
        rows.append(["gamma", shape, n] + means + bounds)

    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "model_refs.tsv")
    with open(out, "w") as f:
        for r in rows:
            f.write(r[0] + "\t" + "\t".join(fmt(x) for x in r[1:]) + "\n")


if __name__ == "__main__":
    main()
