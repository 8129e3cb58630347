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

from mcmc_support import ALPHA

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
