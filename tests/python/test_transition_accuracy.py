"""Transition probabilities entry by entry against exp(Qt) in high precision
(mpmath), for every model, edge lengths from 0 to 100 and frequencies down to
about 1e-9; and log-likelihoods from those reference matrices on small trees."""
import itertools
import math

import mpmath
import numpy as np
import pytest

import _Brastel  # noqa: F401
import _Hostrum  # noqa: F401
import _Kindrel  # noqa: F401
import _Gaverin
import _Tovask
import _Sorvanta as S

mpmath.mp.dps = 60

DNA = "ACGT"
# Edge lengths; the models take an edge below 1e-8 as 1e-8.
LENGTHS = [0.0, 1e-8, 1e-5, 0.01, 0.3, 2.0, 20.0, 100.0]
REL, ABS = 1e-10, 1e-300


def effective(t):
    return max(t, 1e-8)


def mp_q(rates, pi):
    """Q_ij = r_ij pi_j with zero row sums, scaled to mean rate 1 (rates: a
    symmetric n x n list of floats, pi the model's own frequencies)."""
    n = len(pi)
    pi = [mpmath.mpf(float(p)) for p in pi]
    Q = mpmath.zeros(n, n)
    for i in range(n):
        for j in range(n):
            if i != j:
                Q[i, j] = mpmath.mpf(float(rates[i][j])) * pi[j]
        Q[i, i] = -mpmath.fsum(Q[i, j] for j in range(n) if j != i)
    mean = -mpmath.fsum(pi[i] * Q[i, i] for i in range(n))
    return Q / mean


def pair_rates(upper, n):
    R = [[0.0] * n for _ in range(n)]
    for (i, j), r in zip(itertools.combinations(range(n), 2), upper):
        R[i][j] = R[j][i] = r
    return R


def expm_ref(Q, t):
    return mpmath.expm(Q * effective(t))


def assert_entries(p, ref, what):
    n = ref.rows
    p = np.asarray(p, float).reshape(n, n)
    worst = 0.0
    for i in range(n):
        for j in range(n):
            r = ref[i, j]
            err = abs(mpmath.mpf(p[i, j]) - r)
            assert err <= REL * abs(r) + ABS, "%s: entry (%d, %d) is %r, reference %s" % (
                what, i, j, p[i, j], mpmath.nstr(r, 17))
            if r != 0:
                worst = max(worst, float(err / abs(r)))
    return worst


# ---- four- and two-state models ---------------------------------------------------


def hky(kappa, freqs):
    m = S.HKYModelBase()
    m.setKappa(kappa)
    m.setStateFreqsUnnorm(list(freqs))
    return m


def gtr(rates, freqs):
    m = S.GTRModelBase()
    m.setRelRates(list(rates))
    m.setStateFreqsUnnorm(list(freqs))
    return m


def gtr_q_of(m):
    return mp_q(pair_rates(m.getRelRates(), 4), m.getStateFreqs())


def hky_q_of(m):
    k = m.getKappa()
    return mp_q(pair_rates([1, k, 1, 1, k, 1], 4), m.getStateFreqs())


def binary(kappa, s, equal_freqs=False):
    m = S.BinaryModelBase()
    m.setKappa(kappa)
    m.setScalingFactor(s)
    if equal_freqs:
        m.setAllFreqsEqual()  # the matrix then uses these, not kappa's
    return m


def binary_q_of(m):
    k, s = mpmath.mpf(m.getKappa()), mpmath.mpf(m.getScalingFactor())
    pi0, pi1 = (mpmath.mpf(x) for x in m.getStateFreqs())
    mu = (k + 1) ** 2 * s / (2 * k)
    return mpmath.matrix([[-mu * pi1, mu * pi1], [mu * pi0, -mu * pi0]])


def irreversible(s, gain):
    m = S.IrreversibleModelBase()
    m.setScalingFactor(s)
    if gain:
        m.setGainOnly()
    return m


def irreversible_q_of(m, gain):
    s = mpmath.mpf(m.getScalingFactor())
    return mpmath.matrix([[-s, s], [0, 0]]) if gain else mpmath.matrix([[0, 0], [s, -s]])


RARE2 = [0.5, 1e-8, 0.5, 1e-8]
SMALL_MODELS = {
    "jc": (S.JCModelBase, lambda m: mp_q(pair_rates([1] * 6, 4), [0.25] * 4)),
    "hky": (lambda: hky(4.0, [0.1, 0.2, 0.3, 0.4]), hky_q_of),
    "hky-rare": (lambda: hky(30.0, [1e-8, 0.45, 0.2, 0.35]), hky_q_of),
    "hky-kappa-below-1": (lambda: hky(0.7, [0.1, 0.2, 0.3, 0.4]), hky_q_of),
    "hky-tiny-kappa": (lambda: hky(1e-3, RARE2), hky_q_of),
    "gtr": (lambda: gtr([1.0, 4.0, 0.5, 0.8, 3.0, 1.2], [0.3, 0.2, 0.15, 0.35]), gtr_q_of),
    "gtr-two-rare": (lambda: gtr([1.0, 4.0, 0.5, 0.8, 3.0, 1.2], RARE2), gtr_q_of),
    "gtr-three-rare": (lambda: gtr([2.0, 1.0, 0.1, 5.0, 1.0, 0.3], [1.0, 1e-8, 1e-8, 1e-8]), gtr_q_of),
    "gtr-slow-pair": (lambda: gtr([1e-6, 1.0, 1.0, 1.0, 1.0, 1e-6], [0.3, 0.2, 0.15, 0.35]), gtr_q_of),
    "gtr-two-classes": (lambda: gtr([0, 1, 0, 0, 1, 0], [0.3, 0.2, 0.15, 0.35]), gtr_q_of),  # no A<->C path
    "binary": (lambda: binary(3.0, 2.0), binary_q_of),
    "binary-unmatched-freqs": (lambda: binary(0.01, 0.5, True), binary_q_of),
    "irreversible-loss": (lambda: irreversible(0.5, False), lambda m: irreversible_q_of(m, False)),
    "irreversible-gain": (lambda: irreversible(3.0, True), lambda m: irreversible_q_of(m, True)),
}


@pytest.mark.parametrize("name", sorted(SMALL_MODELS))
def test_small_models_match_high_precision_exponential(name):
    make, q_of = SMALL_MODELS[name]
    m = make()
    Q = q_of(m)
    for t in LENGTHS:
        assert_entries(m.getPMatrix(t), expm_ref(Q, t), "%s t=%g" % (name, t))


def test_zero_rate_gives_exactly_the_identity():
    for m in (binary(2.0, 0.0), irreversible(0.0, False), irreversible(0.0, True)):
        for t in (0.0, 1.0, 1e300, float("inf")):
            assert m.getPMatrix(t) == (1.0, 0.0, 0.0, 1.0)
    # A state that cannot change keeps its row exactly, however long the edge.
    for t in (0.0, 0.5, 1e300):
        assert irreversible(2.0, False).getPMatrix(t)[:2] == (1.0, 0.0)
        assert irreversible(2.0, True).getPMatrix(t)[2:] == (0.0, 1.0)


# ---- codon model -----------------------------------------------------------------

_AA_TCAG = "FFLLSSSSYY**CC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG"


def codon_table():
    aa = {}
    for i, a in enumerate("TCAG"):
        for j, b in enumerate("TCAG"):
            for k, c in enumerate("TCAG"):
                aa[a + b + c] = _AA_TCAG[16 * i + 4 * j + k]
    return [a + b + c for a in DNA for b in DNA for c in DNA if aa[a + b + c] != "*"], aa


CODONS, AMINO = codon_table()
CODON_LENGTHS = [0.0, 0.05, 1.0, 100.0]


def codon_rates(kappa, omega):
    R = [[0.0] * 61 for _ in range(61)]
    for i, x in enumerate(CODONS):
        for j, y in enumerate(CODONS):
            diff = [p for p in range(3) if x[p] != y[p]]
            if i == j or len(diff) != 1:
                continue
            transition = {x[diff[0]], y[diff[0]]} in ({"A", "G"}, {"C", "T"})
            r = kappa if transition else 1.0
            R[i][j] = omega * r if AMINO[x] != AMINO[y] else r
    return R


class CodonReference:
    """exp(Qt) from the eigen-decomposition of the symmetrised matrix at 60 digits."""

    def __init__(self, model):
        pi = [mpmath.mpf(p) for p in model.getStateFreqs()]
        Q = mp_q(codon_rates(model.getKappa(), model.getOmega()), model.getStateFreqs())
        self.sq = [mpmath.sqrt(p) for p in pi]
        A = mpmath.matrix(61, 61)
        for i in range(61):
            for j in range(61):
                A[i, j] = Q[i, j] * self.sq[i] / self.sq[j]
        A = (A + A.T) / 2
        self.values, self.vectors = mpmath.eigsy(A)
        self.cache = {}

    def pmat(self, t):
        t = effective(t)
        if t not in self.cache:
            V = self.vectors
            W = V * mpmath.diag([mpmath.exp(v * t) for v in self.values])
            Sm = W * V.T
            P = mpmath.matrix(61, 61)
            for i in range(61):
                for j in range(61):
                    P[i, j] = Sm[i, j] * self.sq[j] / self.sq[i]
            self.cache[t] = P
        return self.cache[t]


@pytest.fixture(scope="module")
def codon_f1x4():
    """F1x4 with one nucleotide at 0.001: codon frequencies down to about 1e-9."""
    m = S.CodonModelBase()
    m.setKappa(2.5)
    m.setOmega(0.3)
    m.setNucleotideFreqs(0.001, 0.3, 0.3, 0.399)
    return m, CodonReference(m)


def test_codon_matrices_match_high_precision_exponential(codon_f1x4):
    m, ref = codon_f1x4
    assert min(m.getStateFreqs()) < 1e-8
    for t in CODON_LENGTHS:
        assert_entries(m.getPMatrix(t), ref.pmat(t), "codon t=%g" % t)


# ---- log-likelihoods ----------------------------------------------------------------


def read_matrix(tmp_path, rows, datatype="dna"):
    nchar = len(next(iter(rows.values())))
    fmt = "datatype=dna missing=? gap=-" if datatype == "dna" else 'datatype=standard symbols="01" missing=? gap=-'
    text = "#NEXUS\nbegin taxa; dimensions ntax=%d; taxlabels %s; end;\n" % (len(rows), " ".join(rows))
    text += "begin characters; dimensions nchar=%d; format %s;\nmatrix\n" % (nchar, fmt)
    text += "".join("%s %s\n" % (k, v) for k, v in rows.items()) + ";\nend;\n"
    path = tmp_path / "d.nex"
    path.write_text(text)
    r = _Tovask.NexusReaderBase(-1)
    r.readFile(str(path))
    return _Tovask.getLastNexusDiscreteMatrix(r, False)


def fresh_likelihood(tmp_path, model, rows, newick, datatype="dna"):
    pm = S.PartitionModelBase()
    pm.addModel(model)
    L = S.TreeLikelihoodBase(pm)
    L.copyDataFromDiscreteMatrix(read_matrix(tmp_path, rows, datatype), [])
    tree = _Gaverin.TreeBase()
    tree.buildFromString(newick, True)
    L.prepareForLikelihood(tree)
    return L, tree


def star_lnl(pmats, pi, columns):
    """Three taxa on a star: sum over the centre state x of pi_x prod_k P_k(x, obs_k)."""
    pi = np.asarray(pi, float)
    P = [np.array(p.tolist(), dtype=float) for p in pmats]
    total = 0.0
    for col in columns:
        site = pi.copy()
        for k, obs in enumerate(col):
            site = site * P[k][:, obs]
        total += math.log(site.sum())
    return total


def codon_columns(rows):
    seqs = list(rows.values())
    return [[CODONS.index(s[3 * c : 3 * c + 3]) for s in seqs] for c in range(len(seqs[0]) // 3)]


# Codons of the rare nucleotide A next to common ones.
CODON_ROWS = {"c0": "AAACCCAGTTTTGCA", "c1": "AAGCCTAGCTTCACA", "c2": "AATCCCCGTTTAGCG"}


@pytest.mark.parametrize("lengths", [(0.0, 0.0, 0.0), (0.0, 0.05, 1.0), (100.0, 0.05, 1.0)])
def test_codon_log_likelihood_matches_reference(tmp_path, codon_f1x4, lengths):
    m, ref = codon_f1x4
    newick = "(0:%r,1:%r,2:%r)" % lengths
    L, tree = fresh_likelihood(tmp_path, m, CODON_ROWS, newick)
    expected = star_lnl([ref.pmat(t) for t in lengths], m.getStateFreqs(), codon_columns(CODON_ROWS))
    assert L.calcLnL(tree) == pytest.approx(expected, rel=1e-10)


def dna_columns(rows):
    seqs = list(rows.values())
    return [[DNA.index(s[i]) for s in seqs] for i in range(len(seqs[0]))]


DNA_ROWS = {"t0": "ACGTACCA", "t1": "ACGTTCGA", "t2": "CCGTACTA"}


@pytest.mark.parametrize("name", ["jc", "hky-rare", "hky-tiny-kappa", "gtr-two-rare", "gtr-three-rare"])
@pytest.mark.parametrize("lengths", [(0.0, 0.0, 0.0), (1e-5, 0.3, 2.0)])
def test_nucleotide_log_likelihood_matches_reference(tmp_path, name, lengths):
    make, q_of = SMALL_MODELS[name]
    m = make()
    L, tree = fresh_likelihood(tmp_path, m, DNA_ROWS, "(0:%r,1:%r,2:%r)" % lengths)
    Q = q_of(m)
    expected = star_lnl([expm_ref(Q, t) for t in lengths], m.getStateFreqs(), dna_columns(DNA_ROWS))
    assert L.calcLnL(tree) == pytest.approx(expected, rel=1e-10)


BINARY_ROWS = {"t0": "0101100", "t1": "0111000", "t2": "1101001"}


@pytest.mark.parametrize("make, q_of, change", [
    (lambda: binary(1.0, 1.0), binary_q_of, lambda m: m.setKappa(3.0)),
    (lambda: binary(1.0, 1.0), binary_q_of, lambda m: m.setScalingFactor(0.2)),
    (lambda: irreversible(1.0, True), lambda m: irreversible_q_of(m, True), lambda m: m.setScalingFactor(4.0)),
], ids=["binary-kappa", "binary-scaling", "irreversible-scaling"])
def test_two_state_parameter_changes_reach_the_likelihood(tmp_path, make, q_of, change):
    """A likelihood that has evaluated once sees the new value of each setter."""
    m = make()
    lengths = (0.1, 0.3, 0.7)
    L, tree = fresh_likelihood(tmp_path, m, BINARY_ROWS, "(0:%r,1:%r,2:%r)" % lengths, "standard")
    cols = [[int(s[i]) for s in BINARY_ROWS.values()] for i in range(7)]

    def expected():
        Q = q_of(m)
        with np.errstate(divide="ignore"):
            return star_lnl([expm_ref(Q, t) for t in lengths], m.getStateFreqs(), cols)

    assert L.calcLnL(tree) == pytest.approx(expected(), rel=1e-10)
    change(m)
    assert L.calcLnL(tree) == pytest.approx(expected(), rel=1e-10)
