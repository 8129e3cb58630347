"""Simulation under invariable sites: the frequencies of simulated patterns
against the probabilities that the likelihood gives them (chi-square)."""
import numpy as np
import pytest
import scipy.stats

import _Brastel  # noqa: F401
import _Hostrum  # noqa: F401
import _Kindrel
import _Gaverin
import _Tovask  # noqa: F401
import _Sorvanta as S

TREE = "(0:0.15,1:0.3,(2:0.1,3:0.45):0.2)"
SYMBOLS = ["A", "C", "G", "T"]


def make_tree():
    t = _Gaverin.TreeBase()
    t.buildFromString(TREE, True)
    return t


def jc_i():
    m = S.JCModelBase()
    m.setPinvarModel()
    m.setPinvar(0.5)
    return m


def gtr_i_g4():
    m = S.GTRModelBase()
    m.setRelRates([1.0, 4.0, 0.5, 0.8, 3.0, 1.2])
    m.setNucleotideFreqs(0.3, 0.2, 0.15, 0.35)
    m.setNGammaRates(4)
    m.setShape(0.4)
    m.setPinvarModel()
    m.setPinvar(0.3)
    return m


def simulate(model, seed, nchar):
    pm = S.PartitionModelBase()
    pm.addModel(model)
    L = S.TreeLikelihoodBase(pm)
    tree = make_tree()
    L.prepareForSimulation(tree)
    sim = S.SimDataBase()
    L.simulateFirst(sim, tree, _Kindrel.LotBase(seed), nchar)
    return sim, pm


@pytest.mark.parametrize("make, seed", [(jc_i, 11), (gtr_i_g4, 23)], ids=["JC+I", "GTR+I+G4"])
def test_pattern_frequencies_follow_the_likelihood(make, seed):
    n = 20000
    sim, pm = simulate(make(), seed, n)
    # A fresh likelihood of the simulated patterns under the same model.
    L = S.TreeLikelihoodBase(pm)
    L.copyDataFromSimData(sim)
    tree = make_tree()
    L.prepareForLikelihood(tree)
    L.storeSiteLikelihoods(True)
    L.calcLnL(tree)
    p = np.exp(L.getSiteLikelihoods())
    observed = np.array(L.getPatternCounts())
    assert observed.sum() == n
    expected = n * p
    big = expected >= 5
    obs, exp = observed[big], expected[big]
    # The rest includes every pattern never drawn; too small a rest joins the smallest cell.
    rest_obs, rest_exp = n - obs.sum(), n - exp.sum()
    if rest_exp >= 5:
        obs, exp = np.append(obs, rest_obs), np.append(exp, rest_exp)
    else:
        k = np.argmin(exp)
        obs[k] += rest_obs
        exp[k] += rest_exp
    stat = ((obs - exp) ** 2 / exp).sum()
    assert scipy.stats.chi2.sf(stat, len(obs) - 1) > 1e-3


def test_pinvar_zero_draws_as_without_invariable_sites():
    plain = S.JCModelBase()
    zero = S.JCModelBase()
    zero.setPinvarModel()
    zero.setPinvar(0.0)
    a, _ = simulate(plain, 5, 300)
    b, _ = simulate(zero, 5, 300)
    assert a.patternTable(SYMBOLS) == b.patternTable(SYMBOLS)
