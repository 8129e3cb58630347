"""Simulation on a tree: the frequencies of simulated patterns against the
probabilities that the likelihood gives them (chi-square), with rate categories
and invariable sites, reproducibility from a seed, and the simple limits."""
import math

import numpy as np
import pytest
import scipy.stats

import _Brastel  # noqa: F401
import _Hostrum  # noqa: F401
import _Kindrel
import _Gaverin
import _Tovask  # noqa: F401
import _Sorvanta

TREE = "(0:0.15,1:0.3,(2:0.1,3:0.45):0.2)"
SYMBOLS = ["A", "C", "G", "T"]


def make_tree(newick=TREE):
    t = _Gaverin.TreeBase()
    t.buildFromString(newick, True)
    return t


def hky_gamma():
    m = _Sorvanta.HKYModelBase()
    m.setKappa(4.0)
    m.setNucleotideFreqs(0.2, 0.3, 0.15, 0.35)
    m.setNGammaRates(3)
    m.setShape(0.6)
    return m


def partition(*models):
    pm = _Sorvanta.PartitionModelBase()
    for m in models:
        pm.addModel(m)
    return pm


def simulate(pm, tree, seed, nchar):
    L = _Sorvanta.TreeLikelihoodBase(pm)
    L.prepareForSimulation(tree)
    sim = _Sorvanta.SimDataBase()
    L.simulateFirst(sim, tree, _Kindrel.LotBase(seed), nchar)
    return sim


def jc_i():
    m = _Sorvanta.JCModelBase()
    m.setPinvarModel()
    m.setPinvar(0.5)
    return m


def gtr_i_g4():
    m = _Sorvanta.GTRModelBase()
    m.setRelRates([1.0, 4.0, 0.5, 0.8, 3.0, 1.2])
    m.setNucleotideFreqs(0.3, 0.2, 0.15, 0.35)
    m.setNGammaRates(4)
    m.setShape(0.4)
    m.setPinvarModel()
    m.setPinvar(0.3)
    return m


@pytest.mark.parametrize("make, seed", [(hky_gamma, 7), (jc_i, 11), (gtr_i_g4, 23)],
                         ids=["HKY+G3", "JC+I", "GTR+I+G4"])
def test_pattern_frequencies_follow_the_likelihood(make, seed):
    pm = partition(make())
    n = 20000
    sim = simulate(pm, make_tree(), seed, n)
    assert sim.getTotalCount() == n
    # A fresh likelihood of the simulated patterns under the same model.
    L = _Sorvanta.TreeLikelihoodBase(pm)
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
    zero = _Sorvanta.JCModelBase()
    zero.setPinvarModel()
    zero.setPinvar(0.0)
    a = simulate(partition(_Sorvanta.JCModelBase()), make_tree(), 5, 300)
    b = simulate(partition(zero), make_tree(), 5, 300)
    assert a.patternTable(SYMBOLS) == b.patternTable(SYMBOLS)


def test_same_seed_same_data_and_counts():
    pm = partition(hky_gamma())
    a = simulate(pm, make_tree(), 12345, 500)
    b = simulate(pm, make_tree(), 12345, 500)
    c = simulate(pm, make_tree(), 54321, 500)
    assert a.getPatterns(SYMBOLS) == b.getPatterns(SYMBOLS)
    assert a.patternTable(SYMBOLS) == b.patternTable(SYMBOLS)
    assert a.patternTable(SYMBOLS) != c.patternTable(SYMBOLS)
    assert simulate(pm, make_tree(), 3, 10).getTotalCount() == 10


def test_near_zero_edges_give_constant_patterns():
    tree = make_tree()
    tree.setAllEdgeLens(1e-12)
    pm = partition(_Sorvanta.JCModelBase())
    sim = simulate(pm, tree, 99, 200)
    pats = sim.getPatterns(SYMBOLS)
    assert pats and all(len(set(s)) == 1 for s in pats)
    assert all(len(s) == 4 for s in pats)


def test_several_subsets_follow_the_site_assignments():
    pm = partition(_Sorvanta.JCModelBase(), hky_gamma())
    pm.setSiteAssignments([0, 1, 1, 0, 1, 0, 0])
    sim = simulate(pm, make_tree(), 5, 1000)  # nchar unused with subsets
    assert sim.getTotalCount() == 7


def test_faults_are_reported():
    pm = partition(_Sorvanta.JCModelBase())
    L = _Sorvanta.TreeLikelihoodBase(pm)
    tree = make_tree()
    sim = _Sorvanta.SimDataBase()
    with pytest.raises(Exception, match="prepareForSimulation"):
        L.simulateFirst(sim, tree, _Kindrel.LotBase(1), 10)
    L.prepareForSimulation(tree)
    with pytest.raises(Exception, match="None"):
        L.simulateFirst(sim, tree, None, 10)
    with pytest.raises(Exception, match="None"):
        L.simulate(None, tree, _Kindrel.LotBase(1), 10)
    L.simulate(sim, tree, _Kindrel.LotBase(1), 10)
    assert sim.getTotalCount() == 10
    assert math.isfinite(sim.getTotalCount())


@pytest.mark.parametrize(
    "change",
    [lambda m: m.setShape(5.0), lambda m: (m.setPinvarModel(), m.setPinvar(0.5))],
    ids=["shape", "pinvar"],
)
def test_model_changed_after_preparing_is_followed(change):
    """The rates drawn from follow the model as it is at the simulation."""
    m = hky_gamma()
    pm = partition(m)
    L = _Sorvanta.TreeLikelihoodBase(pm)
    tree = make_tree()
    L.prepareForSimulation(tree)
    change(m)
    sim = _Sorvanta.SimDataBase()
    L.simulateFirst(sim, tree, _Kindrel.LotBase(17), 300)
    fresh = hky_gamma()
    change(fresh)
    assert sim.patternTable(SYMBOLS) == simulate(partition(fresh), make_tree(), 17, 300).patternTable(SYMBOLS)
