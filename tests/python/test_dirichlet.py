"""DirichletDistBase and RelRateDistBase against scipy.stats.dirichlet."""
import math

import numpy as np
import pytest
from scipy import stats

import _Brastel  # noqa: F401  (vector conversions)
import _Kindrel as K


@pytest.mark.parametrize("c", [(1.0, 1.0), (0.5, 2.0), (2.0, 3.0, 4.0), (0.7, 1.3, 5.0, 0.9)])
def test_log_density_against_scipy(c):
    d = K.DirichletDistBase(c)
    rng = np.random.default_rng(len(c))
    for x in rng.dirichlet(c, size=5):
        x = x / x.sum()
        assert d.getLnPDF(tuple(x)) == pytest.approx(stats.dirichlet.logpdf(x, c), rel=1e-11, abs=1e-11)
        rel = sum((ci - 1) * math.log(xi) for ci, xi in zip(c, x))
        assert d.getRelativeLnPDF(tuple(x)) == pytest.approx(rel, rel=1e-12, abs=1e-12)
    assert d.getMean() == pytest.approx(stats.dirichlet.mean(c))
    assert d.getVar() == pytest.approx(stats.dirichlet.var(c))
    assert d.getStdDev() == pytest.approx(np.sqrt(stats.dirichlet.var(c)))


def test_moments_of_draws():
    c = (2.0, 3.0, 5.0)
    d = K.DirichletDistBase(c)
    d.setSeed(12345)
    draws = np.array([d.sample() for _ in range(20000)])
    np.testing.assert_allclose(draws.sum(axis=1), 1.0, atol=1e-12)
    np.testing.assert_allclose(draws.mean(axis=0), d.getMean(), atol=0.005)
    cov = np.array(d.getVarCovarMatrix()).reshape(3, 3)
    np.testing.assert_allclose(np.cov(draws, rowvar=False), cov, atol=0.002)


def test_names_descriptions_and_part_cases():
    d = K.DirichletDistBase()
    assert d.getDistName() == "Beta"
    assert d.getLnPDF((0.3, 0.7)) == pytest.approx(0.0, abs=1e-15)
    assert d.getVarCovarMatrix() == pytest.approx((1 / 12, -1 / 12, -1 / 12, 1 / 12))
    d2 = K.DirichletDistBase([1, 2])
    assert str(d2) == repr(d2) == "Dirichlet((1.00000, 2.00000))"
    assert K.DirichletDistBase([1, 2, 3]).getDistName() == "Dirichlet"
    assert d2.getNParams() == 2 and not d2.isDiscrete()
    d.setMeanAndVariance((0.5, 0.5), (0.05, 0.05))
    assert str(d) == "Dirichlet((2.00000, 2.00000))"


def test_generator_sharing_clone_and_reseed():
    d = K.DirichletDistBase([1.5, 2.0, 3.0])
    g = K.LotBase(17)
    d.setLot(g)
    d.sample()
    seed_after = g.getSeed()
    ref = K.LotBase(17)
    for _ in range(3):
        ref.uniform()
    assert seed_after == ref.getSeed()  # one uniform per component, from g
    c1 = d.clone()
    c2 = K.DirichletDistBase(d)
    assert type(c1) is K.DirichletDistBase and str(c1) == str(d)
    c1.setSeed(9)
    c2.setSeed(9)
    assert c1.sample() == c2.sample()
    assert g.getSeed() == seed_after  # clones draw from their own generators
    c3 = d.cloneAndSetLot(K.LotBase(4))  # the clone keeps its generator alive
    c4 = d.cloneAndSetLot(K.LotBase(4))
    assert c3.sample() == c4.sample()
    d.resetLot()
    d.sample()
    assert g.getSeed() == seed_after
    with pytest.raises(Exception, match="non-existent pseudorandom number generator"):
        d.setLot(None)


def test_lengths_checked_and_resizing():
    d = K.DirichletDistBase([1, 2, 3])
    for call in (lambda: d.getLnPDF((0.5, 0.5)), lambda: d.getRelativeLnPDF((0.1,) * 4),
                 lambda: d.approxCDF((0.5,), 10), lambda: d.approxCDF((0.5, 0.5, 0.5), 0),
                 lambda: d.setMeanAndVariance((0.5, 0.5), (0.1,))):
        with pytest.raises(Exception) as e:
            call()
        assert type(e.value) is Exception
    with pytest.raises(Exception, match="sum of variances supplied to DirichletDist.setMeanAndVariance must be positive"):
        d.setMeanAndVariance((0.5, 0.5), (0.0, 0.0))
    assert d.getNParams() == 3
    d.setMeanAndVariance((0.25,) * 4, (0.01,) * 4)
    assert d.getNParams() == 4
    assert len(d.sample()) == 4
    assert 0.0 <= d.approxCDF((0.3,) * 4, 100) <= 1.0


def test_approx_cdf_beta_case_against_scipy():
    d = K.DirichletDistBase([2.0, 3.0])
    d.setSeed(7)
    est = d.approxCDF((0.4, 0.6), 20000)
    assert est == pytest.approx(stats.beta.cdf(0.4, 2.0, 3.0), abs=0.015)


def relrate_lnpdf(c, p, r):
    y = np.asarray(p) * np.asarray(r)
    return stats.dirichlet.logpdf(y, c) + np.sum(np.log(p[:-1]))


def test_relative_rate_against_scipy():
    c, p = (2.0, 3.0, 4.0), (0.2, 0.3, 0.5)
    d = K.RelRateDistBase(c, p)
    rng = np.random.default_rng(5)
    for y in rng.dirichlet(c, size=5):
        y = y / y.sum()
        r = y / np.asarray(p)
        assert d.getLnPDF(tuple(r)) == pytest.approx(relrate_lnpdf(c, p, r), rel=1e-10)
        assert d.getLnPDF(tuple(r[:-1])) == pytest.approx(relrate_lnpdf(c, p, r), rel=1e-8)
    draws = np.array([d.sample() for _ in range(5000)])
    np.testing.assert_allclose(draws @ np.asarray(p), 1.0, atol=1e-12)
    np.testing.assert_allclose(draws.mean(axis=0), d.getMean(), rtol=0.03)
    assert d.getNParams() == 3 and d.getDistName() == "RelativeRateDistribution"
    assert str(d) == "RelativeRateDistribution((2.00000,3.00000,4.00000),(0.20000,0.30000,0.50000))"


def test_relative_rate_part_cases_and_checks():
    r = K.RelRateDistBase()
    assert r.getLnPDF((1, 1)) == pytest.approx(r.getLnPDF((1,)))
    with pytest.raises(Exception, match=r"sum of transformed elements was 1\.05 but was expected to be 1\.0"):
        r.getLnPDF((1.1, 1))
    with pytest.raises(Exception, match="has dimension 3 but dimension should be either 2 or 1"):
        r.getLnPDF((1, 1, 1))
    with pytest.raises(Exception, match="Mean vector supplied to SetMeanAndVariance has dimension 1"):
        r.setMeanAndVariance((1,), (0.1, 0.1))
    with pytest.raises(Exception, match="Variance vector supplied to SetMeanAndVariance has dimension 3"):
        r.setMeanAndVariance((1, 1), (0.1, 0.1, 0.1))
    with pytest.raises(Exception):
        K.RelRateDistBase((1, 1), (1.0,))
    assert K.RelRateDistBase((1, 1), (0.25, 0.75)).getMean() == pytest.approx((2, 2 / 3))


def test_relative_rate_shares_proportions():
    p = K.SubsetProportionsBase()
    p.setSubsetProportions((0.5, 0.5))
    a, b = K.RelRateDistBase(), K.RelRateDistBase()
    a.setSubsetProportions(p)
    b.setSubsetProportions(p)
    c = a.clone()
    p.setSubsetProportions((0.2, 0.8))
    for d in (a, b, c):
        assert d.getMean() == pytest.approx((2.5, 0.625))
    # Too few proportions for the parameters are refused, not read past.
    p.setSubsetProportions((1.0,))
    with pytest.raises(Exception, match="needs 2 subset proportions"):
        a.sample()
    with pytest.raises(Exception, match="non-existent subset proportions"):
        a.setSubsetProportions(None)


def test_class_hierarchy():
    assert isinstance(K.DirichletDistBase(), K.MultivariateProbabilityDistribution)
    assert isinstance(K.RelRateDistBase(), K.MultivariateProbabilityDistribution)
    assert not isinstance(K.RelRateDistBase(), K.DirichletDistBase)


@pytest.mark.parametrize("c", [(-1.0, 0.0), (1.0, 0.0), (math.nan, 1.0), (math.inf, 1.0)])
def test_draws_refuse_parameters_that_are_not_positive_and_finite(c):
    # Such parameters are kept (their densities are what the formulas give) but a
    # draw from them would be NaN or put everything on the other components.
    d = K.DirichletDistBase(c)
    for call in (d.sample, lambda: d.approxCDF((0.5, 0.5), 10)):
        with pytest.raises(Exception, match="every parameter must be positive and finite"):
            call()
    r = K.RelRateDistBase(c, (0.5, 0.5))
    with pytest.raises(Exception, match="every parameter must be positive and finite"):
        r.sample()


def test_degenerate_constructions_and_moment_matching_raise():
    for make in (lambda: K.DirichletDistBase(()), lambda: K.RelRateDistBase((), ())):
        with pytest.raises(Exception, match="at least one parameter"):
            make()
    d = K.DirichletDistBase((1.0, 2.0))
    for m, v in (((0.5, 0.5), (math.inf, 0.0)), ((math.nan, 0.5), (0.1, 0.1))):
        with pytest.raises(Exception, match="must be finite"):
            d.setMeanAndVariance(m, v)
    assert str(d) == "Dirichlet((1.00000, 2.00000))"


@pytest.mark.parametrize("p", [(0.0, 1.0), (-0.5, 1.5), (math.nan, 0.5)])
def test_relative_rate_refuses_proportions_that_are_not_positive(p):
    r = K.RelRateDistBase((1.0, 1.0), p)
    for call in (r.sample, r.getMean, r.getVar, r.getVarCovarMatrix, lambda: r.getLnPDF((1.0, 1.0)),
                 lambda: r.approxCDF((1.0, 1.0), 10)):
        with pytest.raises(Exception, match="needs positive subset proportions"):
            call()
