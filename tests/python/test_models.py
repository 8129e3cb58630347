"""The model classes of _Sorvanta from Python: transition matrices against
scipy.linalg.expm of rate matrices built here, the rate matrix on its own,
parameter names and values, transforms and their log-Jacobians, header and
report lines, errors and lifetimes."""
import gc
import math

import numpy as np
import pytest
from scipy import linalg

import _Sorvanta as S

import _Brastel  # noqa: F401
import _Kindrel
import _Gaverin  # noqa: F401  # trees (None for no tree) in setTransformedParameters

MIN_EDGE = 1e-8

# ---- independent references ---------------------------------------------

# Standard genetic code, first position slowest, each position in the order T, C, A, G.
STANDARD_CODE_TCAG = "FFLLSSSSYY**CC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG"


def sense_codons():
    """(codon, amino acid) of the 61 sense codons in the order AAA, AAC, .., TTT."""
    tcag = "TCAG"
    code = {tcag[x // 16] + tcag[(x // 4) % 4] + tcag[x % 4]: aa for x, aa in enumerate(STANDARD_CODE_TCAG)}
    ordered = [a + b + c for a in "ACGT" for b in "ACGT" for c in "ACGT"]
    return [(c, code[c]) for c in ordered if code[c] != "*"]


CODONS = sense_codons()


def scaled(q, pi):
    """q with zero row sums, scaled to mean rate 1 at equilibrium pi."""
    q = q - np.diag(q.sum(axis=1))
    return q / -np.dot(pi, np.diag(q))


def reversible_q(exchange, pi):
    """Q_ij = exchange_ij pi_j from a symmetric exchange matrix."""
    pi = np.asarray(pi, dtype=float)
    e = np.array(exchange, dtype=float)
    np.fill_diagonal(e, 0.0)
    return scaled(e * pi[None, :], pi)


def gtr_exchange(rates):
    e = np.zeros((4, 4))
    for (i, j), r in zip([(0, 1), (0, 2), (0, 3), (1, 2), (1, 3), (2, 3)], rates):
        e[i, j] = e[j, i] = r
    return e


def hky_exchange(kappa):
    return np.array([[0, 1, kappa, 1], [1, 0, 1, kappa], [kappa, 1, 0, 1], [1, kappa, 1, 0]], dtype=float)


def codon_exchange(kappa, omega):
    purines = set("AG")
    n = len(CODONS)
    e = np.zeros((n, n))
    for i, (ci, ai) in enumerate(CODONS):
        for j, (cj, aj) in enumerate(CODONS):
            diff = [(x, y) for x, y in zip(ci, cj) if x != y]
            if len(diff) != 1:
                continue
            x, y = diff[0]
            r = kappa if (x in purines) == (y in purines) else 1.0
            e[i, j] = r if ai == aj else omega * r
    return e


def codon_freqs(nuc):
    f = dict(zip("ACGT", nuc))
    v = np.array([f[c[0]] * f[c[1]] * f[c[2]] for c, _ in CODONS])
    return v / v.sum()


def pmat_ref(q, t):
    return linalg.expm(q * max(t, MIN_EDGE))


def pmat(model, t):
    v = model.getPMatrix(t)
    n = int(round(math.sqrt(len(v))))
    return np.array(v).reshape(n, n)


def check_stochastic(p, pi=None, rtol=1e-13):
    assert np.all(p >= 0.0) and np.all(p <= 1.0)
    np.testing.assert_allclose(p.sum(axis=1), 1.0, rtol=0, atol=1e-12)
    if pi is not None:
        flow = np.asarray(pi)[:, None] * p
        np.testing.assert_allclose(flow, flow.T, rtol=0, atol=1e-15)


def mean_rate(model):
    """Expected substitutions per unit time from a short edge: sum_i pi_i (1 - P_ii(h)) / h."""
    h = 1e-6
    p = pmat(model, h)
    pi = np.array(model.getStateFreqs())
    return float(np.dot(pi, 1.0 - np.diag(p)) / h)


# ---- models made for the table of cases -----------------------------------


def make_jc():
    return S.JCModelBase(), reversible_q(np.ones((4, 4)), [0.25] * 4)


def make_hky():
    m = S.HKYModelBase()
    m.setKappa(3.5)
    m.setNucleotideFreqs(0.1, 0.2, 0.3, 0.4)
    return m, reversible_q(hky_exchange(3.5), [0.1, 0.2, 0.3, 0.4])


def make_gtr():
    m = S.GTRModelBase()
    rates = [0.7, 5.0, 0.4, 1.3, 9.0, 1.0]
    m.setRelRates(rates)
    m.setNucleotideFreqs(4.0, 1.0, 2.0, 3.0)  # unnormalised
    return m, reversible_q(gtr_exchange(rates), [0.4, 0.1, 0.2, 0.3])


def make_gtr_zero_rates():
    m = S.GTRModelBase()
    rates = [1.0, 0.0, 2.0, 0.0, 0.5, 3.0]
    m.setRelRates(rates)
    m.setNucleotideFreqs(0.2, 0.3, 0.3, 0.2)
    return m, reversible_q(gtr_exchange(rates), [0.2, 0.3, 0.3, 0.2])


def make_codon():
    m = S.CodonModelBase()
    m.setKappa(2.5)
    m.setOmega(0.2)
    m.setNucleotideFreqs(0.1, 0.2, 0.3, 0.4)
    return m, reversible_q(codon_exchange(2.5, 0.2), codon_freqs([0.1, 0.2, 0.3, 0.4]))


def make_codon_equal():
    m = S.CodonModelBase()
    return m, reversible_q(codon_exchange(1.0, 1.0), np.full(61, 1.0 / 61))


def make_binary():
    m = S.BinaryModelBase()
    m.setKappa(3.0)
    m.setScalingFactor(0.5)
    pi0 = 1.0 / 4.0
    a, b = 0.5 / (2 * pi0), 0.5 / (2 * (1 - pi0))
    return m, np.array([[-a, a], [b, -b]])


def make_irreversible_gain():
    m = S.IrreversibleModelBase()
    m.setGainOnly()
    m.setScalingFactor(0.25)
    return m, np.array([[-0.25, 0.25], [0.0, 0.0]])


MAKERS = {
    "JC": make_jc,
    "HKY": make_hky,
    "GTR": make_gtr,
    "GTR zero rates": make_gtr_zero_rates,
    "codon": make_codon,
    "codon equal": make_codon_equal,
    "binary": make_binary,
    "irreversible gain": make_irreversible_gain,
}
REVERSIBLE = {"JC", "HKY", "GTR", "GTR zero rates", "codon", "codon equal", "binary"}


@pytest.mark.parametrize("name", sorted(MAKERS))
def test_transition_matrices_match_matrix_exponential(name):
    m, q = MAKERS[name]()
    pi = np.array(m.getStateFreqs())
    for t in (0.0, 1e-4, 0.05, 0.3, 1.0, 4.0, 50.0):
        p = pmat(m, t)
        np.testing.assert_allclose(p, pmat_ref(q, t), rtol=0, atol=5e-13, err_msg="t %g" % t)
        check_stochastic(p, pi if name in REVERSIBLE else None)
    if name in REVERSIBLE and name != "binary":
        assert mean_rate(m) == pytest.approx(1.0, abs=1e-5)


@pytest.mark.parametrize("name", ["GTR", "codon", "HKY"])
def test_long_edges_reach_the_frequencies(name):
    m, _ = MAKERS[name]()
    pi = np.array(m.getStateFreqs())
    for t in (1e4, 1e12, float("inf")):
        np.testing.assert_allclose(pmat(m, t), np.tile(pi, (len(pi), 1)), rtol=0, atol=1e-12)


def test_codon_states_and_synonymy_agree_with_the_genetic_code():
    # The free names list the codons after the first; small-t probabilities give the
    # pair rates, which must be zero, 1, kappa, omega or kappa*omega as the code says.
    pm = S.PartitionModelBase()
    m = S.CodonModelBase()
    m.setKappa(3.0)
    m.setOmega(0.25)
    pm.addModel(m)
    names = pm.getAllParameterNames()
    assert names[:2] == ("1_kappa", "1_omega")
    assert [n[len("1_freq"):] for n in names[2:]] == [c for c, _ in CODONS]
    t = 1e-7
    p = pmat(m, t)
    q = reversible_q(codon_exchange(3.0, 0.25), np.full(61, 1.0 / 61))
    np.testing.assert_allclose(p, pmat_ref(q, t), rtol=0, atol=1e-14)
    index = {c: i for i, (c, _) in enumerate(CODONS)}
    off = p / (t * q[index["AAA"], index["AAG"]] / 3.0)  # unit: a synonymous transversion's rate
    for a, b, expected in [("AAA", "AAG", 3.0), ("AAA", "AAC", 0.25), ("AAA", "AGA", 0.75),
                           ("CTA", "TTA", 3.0), ("TCA", "TCC", 1.0), ("AAA", "CCA", 0.0)]:
        assert off[index[a], index[b]] == pytest.approx(expected, rel=1e-5, abs=1e-7), (a, b)


# ---- the rate matrix on its own -------------------------------------------


def test_new_qmatrix_is_jukes_cantor():
    q = S.QMatrixBase()
    assert q.getDimension() == 4
    np.testing.assert_allclose(np.array(q.getQMatrix()).reshape(4, 4), np.full((4, 4), 0.25) - np.eye(4),
                               rtol=0, atol=1e-16)
    ev = sorted(q.getEigenValues())
    np.testing.assert_allclose(ev, [-1, -1, -1, 0], rtol=0, atol=1e-14)
    for t in (0.2, 1.0):
        e = math.exp(-4 * t / 3)
        expected = np.full((4, 4), 0.25 - 0.25 * e) + np.eye(4) * e
        np.testing.assert_allclose(pmat(q, t), expected, rtol=0, atol=1e-15)
    assert q.getPMatrix(0.0) == q.getPMatrix(1e-8)
    assert pmat(q, 0.0)[0, 0] < 1.0


def test_qmatrix_of_five_states_against_expm():
    rng = np.random.default_rng(7)
    pi = rng.dirichlet(np.ones(5))
    rates = rng.uniform(0.1, 3.0, 10)
    q = S.QMatrixBase()
    q.setRelativeRates(rates)
    q.setStateFreqs(pi)
    assert q.getDimension() == 4  # not recomputed until asked
    exch = np.zeros((5, 5))
    exch[np.triu_indices(5, 1)] = rates
    exch = exch + exch.T
    ref = reversible_q(exch, pi)
    np.testing.assert_allclose(pmat(q, 0.7), pmat_ref(ref, 0.7), rtol=0, atol=1e-14)
    assert q.getDimension() == 5
    # The stored matrix is the symmetrised, unscaled one, and the eigenvectors diagonalise it.
    sym = np.array(q.getQMatrix()).reshape(5, 5)
    unscaled = exch * pi[None, :]
    unscaled -= np.diag(unscaled.sum(axis=1))
    d = np.sqrt(pi)
    np.testing.assert_allclose(sym, d[:, None] * unscaled / d[None, :], rtol=0, atol=1e-15)
    v = np.array(q.getEigenVectors()).reshape(5, 5)
    lam = np.array(q.getEigenValues())
    np.testing.assert_allclose(v @ np.diag(lam) @ v.T, sym, rtol=0, atol=1e-14)
    np.testing.assert_allclose(v.T @ v, np.eye(5), rtol=0, atol=1e-14)


@pytest.mark.parametrize("rates, freqs, message", [
    ([1.0] * 5, [0.25] * 4,
     "Number of relative rates (5) and number of state frequencies (4) specified are incompatible"),
    ([0.0] * 6, [0.25] * 4, "all zero"),
    ([1, 1, -2, 1, 1, 1], [0.25] * 4, "rate 2 is -2"),
    ([1, 1, float("nan"), 1, 1, 1], [0.25] * 4, "rate 2 is nan"),
    ([1.0] * 6, [0.5, 0.0, 0.25, 0.25], "state 1 has frequency 0"),
    ([1.0] * 6, [0.5, -0.5, 0.5, 0.5], "state 1 has frequency -0.5"),
    ([], [], "(0) and number of state frequencies (0)"),
])
def test_qmatrix_refuses_what_would_give_nan(rates, freqs, message):
    q = S.QMatrixBase()
    q.setRelativeRates(rates)
    q.setStateFreqs(freqs)
    for call in (lambda: q.getPMatrix(0.1), q.getQMatrix, q.getEigenValues, q.getEigenVectors):
        with pytest.raises(Exception) as e:
            call()
        assert type(e.value) is Exception and message in str(e.value)
    q.setRelativeRates([1.0] * 6)
    q.setStateFreqs([0.25] * 4)
    assert pmat(q, 1.0)[0, 0] == pytest.approx(0.25 + 0.75 * math.exp(-4 / 3), abs=1e-15)


def test_qmatrix_refuses_nan_edge_and_non_numbers():
    q = S.QMatrixBase()
    with pytest.raises(Exception, match="NaN"):
        q.getPMatrix(float("nan"))
    with pytest.raises(TypeError):
        q.setRelativeRates({1.0, 2.0})


# ---- classes and the Model interface ----------------------------------------

MODEL_CLASSES = ["IrreversibleModelBase", "BinaryModelBase", "JCModelBase", "HKYModelBase", "GTRModelBase",
                 "CodonModelBase"]


def test_classes_and_bases():
    for name in MODEL_CLASSES:
        cls = getattr(S, name)
        assert issubclass(cls, S.Model)
        assert isinstance(cls(), S.Model)
    assert not issubclass(S.QMatrixBase, S.Model)
    with pytest.raises(Exception):
        S.Model()
    m = S.HKYModelBase()
    assert m.getModelName() == "HKY85"
    assert m.isPinvarModel() is False


@pytest.mark.parametrize("cls, name, freqs", [
    ("JCModelBase", "JC69", (0.25,) * 4), ("HKYModelBase", "HKY85", (0.25,) * 4),
    ("GTRModelBase", "GTR", (0.25,) * 4), ("CodonModelBase", "Codon", (1 / 61,) * 61),
    ("BinaryModelBase", "Binary", (0.5, 0.5)), ("IrreversibleModelBase", "IrreversibleLoss", (0.0, 1.0)),
])
def test_names_counts_and_the_model_interface(cls, name, freqs):
    m = getattr(S, cls)()
    assert m.getModelName() == name
    assert S.Model.getModelName(m) == name  # the override, through the base class
    if cls != "GTRModelBase":  # bound on the classes that list it (not GTR)
        assert m.getNStates() == len(freqs)
    assert m.getStateFreqs() == pytest.approx(freqs)
    assert isinstance(m.getStateFreqs(), tuple)
    assert m.getNGammaRates() == 1 and m.getGammaRateProbs() == (1.0,)
    stamp = m.getTimeStamp()
    m.setNGammaRates(4)
    m.setShape(0.5)
    m.setPinvarModel()
    m.setPinvar(0.25)
    assert m.getTimeStamp() == stamp + 4
    assert m.getGammaRateProbs() == (0.25,) * 4
    assert "+G" in m.getModelName() and "+I" in m.getModelName()
    # Setters count the call before they check it.
    for bad in (lambda: m.setShape(0.0), lambda: m.setPinvar(1.0), lambda: m.setNGammaRates(0)):
        with pytest.raises(Exception):
            bad()
    assert m.getTimeStamp() == stamp + 7
    assert m.getShape() == 0.5 and m.getPinvar() == 0.25 and m.getNGammaRates() == 4
    for flag in ("EdgeLengths", "StateFreqs", "Shape", "Pinvar"):
        getattr(m, "fix" + flag)()
    assert m.edgeLengthsFixed() and m.stateFreqsFixed() and m.shapeFixed() and m.pinvarFixed()
    m.freeShape()
    assert not m.shapeFixed()
    assert m.getPinvarPrior() is None and m.getTreeLengthPrior() is None
    with pytest.raises(Exception, match="NaN"):
        m.getPMatrix(float("nan"))


def test_priors_come_back_as_the_objects_given():
    g = _Kindrel.GammaDistBase(2.0, 0.5)
    d = _Kindrel.DirichletDistBase([1.0] * 6)
    gtr = S.GTRModelBase()
    gtr.setRelRateParamPrior(g)
    gtr.setRelRatePrior(d)
    gtr.setStateFreqPrior(d)
    assert gtr.getRelRateParamPrior() is g and gtr.getRelRatePrior() is d and gtr.getStateFreqPrior() is d
    assert gtr.getStateFreqParamPrior() is None
    c = S.CodonModelBase()
    c.setKappaPrior(g)
    c.setOmegaPrior(g)
    c.setStateFreqParamPrior(g)
    assert c.getKappaPrior() is g and c.getOmegaPrior() is g and c.getStateFreqParamPrior() is g
    assert c.getStateFreqPrior() is None
    del g
    gc.collect()
    assert c.getKappaPrior().getMean() == pytest.approx(1.0)
    h = S.HKYModelBase()
    h.setDiscreteGammaShapePrior(c.getKappaPrior())
    assert h.getDiscreteGammaShapePrior() is c.getKappaPrior()
    h.setPinvarPrior(None)
    assert h.getPinvarPrior() is None


def test_model_in_a_partition_outlives_its_python_name():
    pm = S.PartitionModelBase()
    m = S.CodonModelBase()
    m.setKappa(7.0)
    pm.addModel(m)
    del m
    gc.collect()
    back = pm.getModel(0)
    assert isinstance(back, S.CodonModelBase)
    assert back.getKappa() == 7.0
    assert len(back.getPMatrix(0.1)) == 61 * 61
    with pytest.raises(Exception, match="subset index"):
        pm.getModel(1)


# ---- model-specific setters and errors --------------------------------------


def raises_exception(call, text):
    with pytest.raises(Exception) as e:
        call()
    assert type(e.value) is Exception
    assert text in str(e.value), str(e.value)


def test_gtr_rates_from_python():
    m = S.GTRModelBase()
    assert m.getRelRates() == (1.0,) * 6
    assert m.calcTRatio() == pytest.approx(0.5)
    m.setRelRates([1, 4, 1, 1, 4, 1])
    assert m.getRelRates() == pytest.approx((1 / 12, 1 / 3, 1 / 12, 1 / 12, 1 / 3, 1 / 12), abs=1e-16)
    assert m.calcTRatio() == pytest.approx(2.0)
    m.setRelRateUnnorm(2, 3.0)
    assert m.getRelRates()[2] == 3.0 and m.getRelRates()[0] == pytest.approx(1 / 12)
    m.fixRelRates()
    m.freeRelRates()
    before = m.getRelRates()
    stamp = m.getTimeStamp()
    raises_exception(lambda: m.setRelRates([1] * 5), "The number of GTR relative rates is 6, but 5 were supplied")
    raises_exception(lambda: m.setRelRates([1, 1, -1, 1, 1, 1]), "GTR relative rates cannot be less than 0.0")
    raises_exception(lambda: m.setRelRates([1, -1, 1, 1, 1]), "cannot be less than 0.0")
    raises_exception(lambda: m.setRelRates([0] * 6), "cannot all be 0.0")
    raises_exception(lambda: m.setRelRates([1, 1, float("inf"), 1, 1, 1]), "must be finite")
    raises_exception(lambda: m.setRelRateUnnorm(6, 1.0),
                     "Index of a GTR rate parameter must be less than 6, but 6 was supplied")
    raises_exception(lambda: m.setRelRateUnnorm(0, -1.0),
                     "GTR rate parameters must be greater than or equal to 0.0, but the value -1.000000 was supplied")
    assert m.getTimeStamp() == stamp + 7
    assert m.getRelRates() == before
    with pytest.raises(OverflowError):
        m.setRelRateUnnorm(-1, 1.0)


@pytest.mark.parametrize("cls", ["GTRModelBase", "CodonModelBase"])
def test_zero_frequencies_are_refused(cls):
    m = getattr(S, cls)()
    n = len(m.getStateFreqs())
    before = m.getStateFreqs()
    p = m.getPMatrix(0.3)
    raises_exception(lambda: m.setNucleotideFreqs(0.5, 0.0, 0.25, 0.25), "")
    v = [1.0] * n
    v[2] = 0.0
    raises_exception(lambda: m.setStateFreqsUnnorm(v), "state 2 was given frequency 0")
    raises_exception(lambda: m.setStateFreqUnnorm(1, 0.0), "state 1 was given frequency 0")
    raises_exception(lambda: m.setStateFreqUnnorm(n, 1.0), "must be less than %d" % n)
    raises_exception(lambda: m.setStateFreqsUnnorm([1.0] * (n + 1)), "needs %d frequencies" % n)
    assert m.getStateFreqs() == before and m.getPMatrix(0.3) == p
    # Accepted frequencies reach the rate matrix.
    v[2] = 5.0
    m.setStateFreqsUnnorm(v)
    pi = np.array(v) / sum(v)
    assert m.getStateFreqs() == pytest.approx(tuple(pi), abs=1e-16)
    check_stochastic(pmat(m, 0.3), pi)
    m.setAllFreqsEqual()
    assert m.getPMatrix(0.3) == pytest.approx(p, abs=1e-15)


def test_codon_kappa_omega_and_nucleotide_frequencies():
    m = S.CodonModelBase()
    assert (m.getKappa(), m.getOmega(), m.getTimeStamp()) == (1.0, 1.0, 2)
    m.setNucleotideFreqs(0.1, 0.2, 0.3, 0.4)
    f = m.getStateFreqs()
    assert f[0] == pytest.approx(0.001 / 0.972, abs=1e-16) and f[60] == pytest.approx(0.064 / 0.972, abs=1e-16)
    for setter in (m.setKappa, m.setOmega):
        stamp = m.getTimeStamp()
        raises_exception(lambda: setter(0.0), "likelihood module")
        raises_exception(lambda: setter(-2.0), "likelihood module")
        raises_exception(lambda: setter(float("inf")), "positive and finite")
        assert m.getTimeStamp() == stamp + 3
    raises_exception(lambda: m.setNucleotideFreqs(0.25, 0.25, float("nan"), 0.25), "supplied for G")
    assert (m.getKappa(), m.getOmega()) == (1.0, 1.0)
    assert m.getStateFreqs() == f
    m.setNGammaRates(3)
    assert m.getNGammaRates() == 3 and m.getModelName() == "Codon+G"
    m.fixKappa()
    m.fixOmega()
    m.freeKappa()
    m.freeOmega()


# ---- parameter names, values, transforms ----------------------------------

NAMES = {
    "JCModelBase": ((), ()),
    "BinaryModelBase": ((), ()),
    "IrreversibleModelBase": ((), ()),
    "HKYModelBase": (("kappa", "freqC", "freqG", "freqT"), ("kappa", "freqA", "freqC", "freqG", "freqT")),
    "GTRModelBase": (("rAG", "rAT", "rCG", "rCT", "rGT", "freqC", "freqG", "freqT"),
                     ("rAC", "rAG", "rAT", "rCG", "rCT", "rGT", "freqA", "freqC", "freqG", "freqT")),
    "CodonModelBase": (("kappa", "omega") + tuple("freq" + c for c, _ in CODONS[1:]),
                       ("kappa", "omega") + tuple("freq" + c for c, _ in CODONS)),
}


def configured(cls):
    m = getattr(S, cls)()
    if cls == "HKYModelBase":
        m.setKappa(2.5)
        m.setNucleotideFreqs(0.2, 0.3, 0.1, 0.4)
    elif cls == "GTRModelBase":
        m.setRelRates([0.5, 3.0, 0.7, 1.1, 2.5, 1.0])
        m.setNucleotideFreqs(0.15, 0.35, 0.2, 0.3)
    elif cls == "CodonModelBase":
        m.setKappa(2.2)
        m.setOmega(0.6)
        m.setNucleotideFreqs(0.22, 0.28, 0.3, 0.2)
    return m


def free_naturals(pm, x):
    pm.setTransformedParameters(x, None)
    names, nat = pm.getAllParameterNames(), pm.getUntransformedParameters()
    value = dict(zip(names, nat))
    return np.array([value[n] for n in pm.getFreeParameterNames()])


@pytest.mark.parametrize("cls", sorted(NAMES))
def test_names_values_and_transforms_through_a_partition(cls):
    m = configured(cls)
    m.setNGammaRates(4)
    m.setShape(0.8)
    m.setPinvarModel()
    m.setPinvar(0.2)
    pm = S.PartitionModelBase()
    pm.addModel(m)
    free, allnames = NAMES[cls]
    assert pm.getFreeParameterNames() == tuple("1_" + n for n in ("pinvar", "gamma_shape") + free)
    assert pm.getAllParameterNames() == tuple("1_" + n for n in ("pinvar", "gamma_shape") + allnames)
    assert pm.getNumFreeParameters() == len(free) + 2
    x0 = np.array(pm.getTransformedParameters())
    nat = np.array(pm.getUntransformedParameters())
    assert len(x0) == len(free) + 2 and len(nat) == len(allnames) + 2
    assert nat[:2] == pytest.approx([0.2, 0.8])
    assert x0[:2] == pytest.approx([math.log(0.2 / 0.8), math.log(0.8)])
    # Natural values are the model's own.
    n_freqs = len(m.getStateFreqs()) if allnames else 0
    if n_freqs:
        assert tuple(nat[-n_freqs:]) == pytest.approx(m.getStateFreqs(), abs=1e-16)
    # Round trip: the same transformed values leave the model as it was.
    p = m.getPMatrix(0.2)
    pm.setTransformedParameters(list(x0), None)
    np.testing.assert_allclose(pm.getUntransformedParameters(), nat, rtol=1e-13, atol=1e-16)
    np.testing.assert_allclose(m.getPMatrix(0.2), p, rtol=0, atol=1e-13)
    # Log-Jacobian against the log-determinant of a numerical Jacobian.
    h = 1e-5
    k = len(x0)
    jac = np.zeros((k, k))
    for j in range(k):
        xp, xm = x0.copy(), x0.copy()
        xp[j] += h
        xm[j] -= h
        jac[:, j] = (free_naturals(pm, xp) - free_naturals(pm, xm)) / (2 * h)
    free_naturals(pm, x0)
    assert pm.getLogDetJacobian() == pytest.approx(np.linalg.slogdet(jac)[1], abs=1e-6)
    with pytest.raises(Exception, match="needs %d values" % k):
        pm.setTransformedParameters(list(x0[:-1]), None)


def test_two_subset_partition_routes_names_to_their_models():
    gtr, codon = configured("GTRModelBase"), configured("CodonModelBase")
    pm = S.PartitionModelBase()
    pm.addModel(gtr)
    pm.addModel(codon)
    pm.setNumSitesVect([300, 100])
    names = pm.getFreeParameterNames()
    assert names[0] == "2_subset_rate" and names[1] == "1_rAG" and names[9] == "2_kappa"
    assert pm.getNumStatesVect() == (4, 61)
    x = list(pm.getTransformedParameters())
    x[names.index("2_kappa")] = math.log(9.0)
    x[names.index("1_rAG")] += math.log(2.0)
    before = gtr.getRelRates()
    pm.setTransformedParameters(x, None)
    assert codon.getKappa() == pytest.approx(9.0)
    r = gtr.getRelRates()
    assert r[1] / r[0] == pytest.approx(2.0 * before[1] / before[0])


@pytest.mark.parametrize("cls", MODEL_CLASSES)
def test_header_lines_up_with_report(cls):
    m = configured(cls)
    for configure in (lambda: None, m.setPinvarModel, lambda: m.setNGammaRates(4)):
        configure()
        header, report = m.paramHeader(), m.paramReport(5, True)
        assert header.count("\t") == report.count("\t")
        assert m.paramHeader(False).count("\t") == m.paramReport(5, False).count("\t")
    cols = m.paramReport(3, True).split("\t")[:-1]
    assert all(len(c.split(".")[1]) == 3 for c in cols)


def test_header_and_report_text():
    m = S.GTRModelBase()
    m.setRelRates([1, 2, 1, 1, 2, 1])
    assert m.paramHeader() == "\t1_rAC\t1_rAG\t1_rAT\t1_rCG\t1_rCT\t1_rGT\t1_freqA\t1_freqC\t1_freqG\t1_freqT"
    assert m.paramReport(2, True) == "0.12\t0.25\t0.12\t0.12\t0.25\t0.12\t0.25\t0.25\t0.25\t0.25\t"
    c = S.CodonModelBase()
    h = c.paramHeader().split("\t")
    assert h[:4] == ["", "1_kappa", "1_omega", "1_freqAAA"] and h[-1] == "1_freqTTT" and len(h) == 64
    assert c.paramReport(1, True).startswith("1.0\t1.0\t0.0\t")


def test_partition_reports_subset_rates_to_its_joint_prior_manager():
    pm = S.PartitionModelBase()
    assert pm.getJointPriorManager() is None
    pm.addModel(S.JCModelBase())
    pm.addModel(configured("GTRModelBase"))
    pm.setNumSitesVect([100, 300])
    pm.createJointPriorManager()
    j = pm.getJointPriorManager()
    d = _Kindrel.RelRateDistBase([2.0, 3.0], [0.25, 0.75])
    j.addMultivariateDistribution("subset_relrates", d, [1.0, 1.0])
    x = list(pm.getTransformedParameters())
    x[0] = 0.5  # ln(r2 / r1)
    pm.setTransformedParameters(x, None)
    r = [pm.getSubsetRelRate(0), pm.getSubsetRelRate(1)]
    assert r[1] / r[0] == pytest.approx(math.exp(0.5))
    assert 0.25 * r[0] + 0.75 * r[1] == pytest.approx(1.0)
    assert j.getLogJointPrior() == pytest.approx(d.getLnPDF(r), abs=1e-14)


def test_nucleotide_and_two_state_specifics_from_python():
    h = S.HKYModelBase()
    h.setNucleotideFreqs(0.1, 0.2, 0.3, 0.4)
    h.setKappaFromTRatio(1.7)
    assert h.calcTRatio() == pytest.approx(1.7)
    raises_exception(lambda: h.setKappa(0.0), "likelihood module")
    j = S.JCModelBase()
    j.setPinvarModel()
    j.setNGammaRates(4)
    assert j.getModelName() == "JC69+I+G"
    assert pmat(j, 0.3) == pytest.approx(pmat(S.HKYModelBase(), 0.3), abs=1e-15)
    b = S.BinaryModelBase()
    assert (b.getStateFreqs(), b.getTimeStamp(), b.getModelName()) == ((0.5, 0.5), 1, "Binary")
    b.setKappa(3.0)
    assert b.getStateFreqs() == pytest.approx((0.25, 0.75)) and b.getTimeStamp() == 2
    i = S.IrreversibleModelBase()
    assert (i.getStateFreqs(), i.getTimeStamp(), i.stateFreqsFixed()) == ((0.0, 1.0), 2, True)
    i.setGainOnly()
    assert (i.getStateFreqs(), i.getTimeStamp(), i.getModelName()) == ((1.0, 0.0), 3, "IrreversibleGain")
    assert pmat(i, 0.5)[1, 0] == 0.0


# ---- hostile values from Python ---------------------------------------------


def _binary(kappa, s):
    m = S.BinaryModelBase()
    m.setKappa(kappa)
    m.setScalingFactor(s)
    return m


def _irreversible_still():
    m = S.IrreversibleModelBase()
    m.setScalingFactor(0.0)
    return m


def _with_freqs(cls, freqs):
    m = getattr(S, cls)()
    m.setStateFreqsUnnorm(freqs)
    return m


def _codon_rare_nucleotide():
    m = S.CodonModelBase()
    m.setNucleotideFreqs(1e-20, 1.0, 1.0, 1.0)
    return m


def _gtr_one_huge_freq():
    m = S.GTRModelBase()
    m.setStateFreqUnnorm(0, 1e308)
    return m


# Each model either gives stochastic matrices for every edge length, or refuses
# with a message instead of rows that are not probabilities (None: it must work).
@pytest.mark.parametrize("make, refusal", [
    (lambda: _binary(1e308, 1.0), None),          # the square of kappa + 1 overflows
    (lambda: _binary(1e300, 0.0), None),          # ... and inf * 0
    (lambda: _binary(1.0, 0.0), None),            # no change on an infinite edge
    (_irreversible_still, None),
    (lambda: _with_freqs("HKYModelBase", [1e-310, 1.0, 1e-310, 1.0]), None),  # 1 / piR overflows
    (lambda: _with_freqs("HKYModelBase", [1e-300, 1.0, 1e-300, 1.0]), None),  # rounding below zero
    (_codon_rare_nucleotide, None),
    (_gtr_one_huge_freq, None),
])
def test_extreme_values_give_probabilities_or_a_refusal(make, refusal):
    m = make()
    for t in (0.0, 0.1, 10.0, 1e300, float("inf")):
        if refusal is None:
            check_stochastic(pmat(m, t))
        else:
            raises_exception(lambda: m.getPMatrix(t), refusal)


def test_absurd_rate_category_counts_are_refused():
    m = S.CodonModelBase()
    m.setNGammaRates(1000)
    for n in (1001, 2 ** 32 - 1):
        raises_exception(lambda: m.setNGammaRates(n), "at most 1000, but %d was supplied" % n)
    assert m.getNGammaRates() == 1000 and len(m.getGammaRateProbs()) == 1000


def _hky_zero_freq(i):
    m = S.HKYModelBase()
    m.setStateFreqUnnorm(i, 0.0)
    return m


def _pinvar_zero():
    m = S.JCModelBase()
    m.setPinvarModel()
    return m


def _gtr_rates(r):
    m = S.GTRModelBase()
    m.setRelRates(r)
    return m


@pytest.mark.parametrize("make, name", [
    (_pinvar_zero, "1_pinvar is -inf"),
    (lambda: _hky_zero_freq(0), "1_freqC is inf"),
    (lambda: _hky_zero_freq(2), "1_freqG is -inf"),
    (lambda: _gtr_rates([0, 0, 0, 0, 0, 1]), "1_rAG is "),  # NaN (its sign varies)
])
def test_transformed_values_at_the_edge_of_their_range_are_refused(make, name):
    pm = S.PartitionModelBase()
    pm.addModel(make())
    raises_exception(pm.getTransformedParameters, name)
    assert all(math.isfinite(x) for x in pm.getUntransformedParameters())
