"""Hostile call sequences on the MCMC layer: single odd calls and sequences of
ordinary calls (changes from Python between sweeps and between direct
updates, chains sharing updaters, heating switched mid-run, misnamed moves,
the posterior-mode search on odd chains). After each the chain either raises
a clear error or holds the true log-likelihood and log prior, checked
against fresh computations (the chain check and a second likelihood)."""
import numpy as np
import pytest
import scipy.special
import scipy.stats as st

import _Kindrel as K
import _Sorvanta as S

from mcmc_support import ALPHA, Chain, make_tree
from moves_support import add_move
from topo_support import bush, larget_simon, simulated

EIGHT = "(1:0.1,2:0.1,((3:0.1,4:0.12):0.05,((5:0.1,6:0.2):0.07,(7:0.03,8:0.1):0.04):0.06):0.08)"
SWEEPS = 8


def hky(kappa=2.0):
    m = S.HKYModelBase()
    m.setExternalEdgeLenPrior(K.ExponentialDistBase(10.0))
    m.setInternalEdgeLenPrior(K.ExponentialDistBase(10.0))
    m.setKappa(kappa)
    m.setKappaPrior(K.ExponentialDistBase(1.0))
    m.setStateFreqPrior(K.DirichletDistBase([2.0] * 4))
    m.setNucleotideFreqs(0.1, 0.2, 0.3, 0.4)
    m.setNGammaRates(4)
    m.setShape(0.7)
    m.setDiscreteGammaShapePrior(K.ExponentialDistBase(1.0))
    return m


def moves(c, kinds=("ls", "edge", "scaler")):
    for k in kinds:
        if k == "ls":
            larget_simon(c)
        elif k == "bush":
            bush(c)
        else:
            add_move(c, S.EdgeMove() if k == "edge" else S.TreeScalerMove(), k)
    return c


def data_chain(model=None, kinds=("ls", "edge", "scaler"), seed=5, add=True):
    """HKY+G on 8 taxa and 200 simulated sites; the chain check (from
    finalize) compares the held log-likelihood and the joint prior with fresh
    computations after every update of a sweep."""
    c = Chain(model if model is not None else hky(), EIGHT, data=simulated(EIGHT, 200, 11, 4), seed=seed)
    if add:
        moves(c.add_model(), kinds)
    return c


def sweep(c, n=SWEEPS):
    for _ in range(n):
        c.chain.updateAllUpdaters()


def fresh_lnl(c):
    t = make_tree(c.tree.makeNewick(17))
    c.reference.prepareForLikelihood(t)
    return c.reference.calcLnL(t)


def keys(jpm):
    return [line.split()[0] for line in jpm.debugPriorBreakdown(None, None, None).splitlines()[3:-3]]


@pytest.mark.parametrize("how", ["addMCMCUpdaters twice", "caller's terms, then addMCMCUpdaters"])
def test_a_prior_key_added_again_replaces_its_term(how):
    """A second term under a key counted in the total while every report
    reached only the newer one: the older stayed at its first value."""
    c = data_chain(add=False)
    if how.startswith("caller"):
        c.jpm.addInternalEdgelenDistribution("internal_edgelen", K.ExponentialDistBase(3.0), c.tree)
        c.jpm.addUnivariateDistribution("1_kappa", K.ExponentialDistBase(3.0), 2.0)
    else:
        c.add_model()
    moves(c.add_model()).finalize()
    sweep(c)  # the chain check raises at a stale term
    assert sorted(keys(c.jpm)) == sorted(set(keys(c.jpm)))
    c.chain.runChainCheck("end")


SHAPES_NEAR_ONE = [1.0 + 1e-12, 1.0 + 1e-9, 1.0 + 1e-6, 1.001, 1.002]


@pytest.mark.parametrize("shape", SHAPES_NEAR_ONE)
def test_discrete_gamma_categories_just_above_shape_one(shape):
    """The gamma quantile failed (giving 0) for shapes just above 1, so the
    rate categories of a chain whose shape wandered there were wrong."""
    m = S.HKYModelBase()
    m.setNGammaRates(4)
    m.setShape(shape)
    pm = S.PartitionModelBase()
    pm.addModel(m)
    L = S.TreeLikelihoodBase(pm)
    L.setNoData()
    L.recalcRelativeRates()
    bounds = st.gamma(shape, scale=1.0 / shape).ppf([0.25, 0.5, 0.75])
    assert np.allclose(list(L.getCategoryLowerBoundaries(0))[1:], bounds, rtol=1e-10)
    # Mean of each quarter: 4 (P(a + 1, a b_k+1) - P(a + 1, a b_k)).
    cdf = scipy.special.gammainc(shape + 1.0, shape * np.concatenate([[0.0], bounds, [np.inf]]))
    assert np.allclose(list(L.getRateMeans(0)), 4.0 * np.diff(cdf), rtol=1e-10)


@pytest.mark.parametrize("shape", [1.001, 1.0 + 1e-9])
def test_gamma_and_dirichlet_draws_just_above_shape_one(shape):
    g = K.GammaDistBase(shape, 1.0)
    g.setLot(K.LotBase(5))
    x = [g.sample() for _ in range(3000)]
    assert min(x) > 0.0
    assert st.kstest(x, st.gamma(shape).cdf).pvalue > ALPHA
    # A Dirichlet move with a small psi proposes from parameters like these.
    d = K.DirichletDistBase([shape] * 4)
    d.setLot(K.LotBase(5))
    assert all(min(d.sample()) > 0.0 for _ in range(500))
