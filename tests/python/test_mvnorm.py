"""MVNormalDistBase against scipy.stats.multivariate_normal and numpy."""
import math

import numpy as np
import pytest
from scipy import stats

import _Brastel  # noqa: F401  (vector conversions)
import _Kindrel as K


def random_cov(n, seed):
    rng = np.random.default_rng(seed)
    b = rng.normal(size=(n, n))
    return b @ b.T + 0.5 * np.eye(n)


@pytest.mark.parametrize("n", [1, 2, 3, 6])
def test_log_density_against_scipy(n):
    rng = np.random.default_rng(n)
    mu = rng.normal(size=n)
    cov = random_cov(n, 10 + n)
    d = K.MVNormalDistBase(mu.tolist(), cov.ravel().tolist())
    ref = stats.multivariate_normal(mu, cov)
    for x in rng.normal(size=(5, n)) * 2:
        assert d.getLnPDF(x.tolist()) == pytest.approx(ref.logpdf(x), rel=1e-11)
        assert d.getRelativeLnPDF(x.tolist()) == pytest.approx(ref.logpdf(x), rel=1e-11)
    assert d.getNParams() == n
    np.testing.assert_allclose(d.getVarCovarMatrix(), cov.ravel(), rtol=1e-15)


def test_moments_of_draws():
    mu = np.array([1.0, -2.0, 0.5])
    cov = random_cov(3, 4)
    d = K.MVNormalDistBase(mu.tolist(), cov.ravel().tolist())
    d.setSeed(2024)
    draws = np.array([d.sample() for _ in range(20000)])
    np.testing.assert_allclose(draws.mean(axis=0), mu, atol=4 * np.sqrt(np.diag(cov) / 20000).max())
    np.testing.assert_allclose(np.cov(draws, rowvar=False), cov, rtol=0.05, atol=0.05)


def test_fit_against_numpy():
    rng = np.random.default_rng(8)
    samples = rng.multivariate_normal([1, 2, 3], random_cov(3, 1), size=50)
    d = K.MVNormalDistBase()
    assert d.fit(50, 3, samples.ravel().tolist())
    np.testing.assert_allclose(d.getMean(), samples.mean(axis=0), rtol=1e-12)
    np.testing.assert_allclose(np.array(d.getVarCovarMatrix()).reshape(3, 3), np.cov(samples, rowvar=False),
                               rtol=1e-12)
    assert d.getDistName() == "Multivariate Normal"


def test_fit_refusals():
    d = K.MVNormalDistBase([1, 2], [4, 2, 2, 3])
    assert d.fit(2, 2, (1, 5, 3, 5)) is False  # a row of zeros: nothing changes
    assert d.fit(3, 2, (1, 2, 3, 4, 5, 6)) is False  # singular covariance ((4, 4), (4, 4))
    assert d.getMean() == (1, 2)
    for args in ((1, 2, (1, 2)), (3, 0, ()), (3, 2, (1, 2, 3)), (0, 2, ())):
        with pytest.raises(Exception) as e:
            d.fit(*args)
        assert type(e.value) is Exception
    assert d.getMean() == (1, 2)


def test_part_cases():
    d = K.MVNormalDistBase()
    assert d.getDistName() == "Bivariate Normal"
    assert d.getLnPDF((0, 0)) == pytest.approx(-1.8378770664093453, rel=1e-15)
    assert d.getVar() == (1, 0, 0, 1)
    e = K.MVNormalDistBase([0, 0], [4, 2, 2, 3])
    assert e.getLnPDF((0, 0)) == pytest.approx(-math.log(2 * math.pi) - 0.5 * math.log(8))
    assert "L:\n\n      2.00000      0.00000\n      1.00000      1.41421\n" in e.debugMVNorm()
    assert K.MVNormalDistBase([0, 0], [1, 0.2, 0, 1]).getVarCovarMatrix() == (1, 0.1, 0.1, 1)
    assert str(e) == ("mu = (\n  0.00000,\n  0.00000\n  )\nSigma = (\n  (4.00000, 2.00000),\n  "
                      "(2.00000, 3.00000)\n  )\nMVNormal(mu, Sigma)")
    assert e.approxCDF((1e300, 1e300), 50) == 1.0
    with pytest.raises(Exception, match="in a MVNormalDistribution object"):
        e.setLot(None)


def test_lengths_and_definiteness_checked():
    for mu, cov in (([0, 0], [1, 0, 0]), ([0], [1, 0, 0, 1]), ([0, 0], [1, 2, 2, 1]), ([0, 0], [0, 0, 0, 0])):
        with pytest.raises(Exception):
            K.MVNormalDistBase(mu, cov)
    d = K.MVNormalDistBase()
    for call in (lambda: d.getLnPDF((1,)), lambda: d.approxCDF((1, 2, 3), 5), lambda: d.approxCDF((1, 2), 0),
                 lambda: d.setMeanAndVariance((0, 0), (1,))):
        with pytest.raises(Exception):
            call()
    assert d.getMean() == (0, 0)


def test_generators_and_clones():
    d = K.MVNormalDistBase([0, 0, 0], [1, 0, 0, 0, 1, 0, 0, 0, 1])
    g = K.LotBase(99)
    d.setLot(g)
    d.sample()
    ref = K.LotBase(99)
    for _ in range(3):
        ref.uniform()
    assert g.getSeed() == ref.getSeed()
    c = d.clone()
    assert type(c) is K.MVNormalDistBase and str(c) == str(d)
    a, b = d.cloneAndSetLot(K.LotBase(5)), K.MVNormalDistBase(d)
    b.setLot(K.LotBase(5))
    assert a.sample() == b.sample()
    d.setMeanAndVariance((0, 0), (1, 0, 0, 1))  # back to its own generator
    before = g.getSeed()
    d.sample()
    assert g.getSeed() == before
    assert isinstance(d, K.MultivariateProbabilityDistribution)


@pytest.mark.parametrize("mu, cov, words", [
    ((0, math.nan), (1, 0, 0, 1), "mean vector .* holds nan"),
    ((0, 0), (math.inf, 0, 0, 1), "holds inf"),
    ((0, 0), (1, math.nan, math.nan, 1), "holds nan"),
    ((0, 0), (1e-320, 0, 0, 1e-320), "not positive definite"),  # inverts to infinities
])
def test_non_finite_or_numerically_singular_parameters_raise(mu, cov, words):
    with pytest.raises(Exception, match=words):
        K.MVNormalDistBase(mu, cov)
    d = K.MVNormalDistBase()
    with pytest.raises(Exception, match=words):
        d.setMeanAndVariance(mu, cov)
    assert d.getVarCovarMatrix() == (1, 0, 0, 1)
    assert d.getLnPDF((0, 0)) == pytest.approx(-math.log(2 * math.pi))


def test_fit_to_non_finite_samples_fails_and_keeps_parameters():
    d = K.MVNormalDistBase()
    assert d.fit(3, 2, (1, 2, 3, math.inf, 5, 6)) is False
    assert d.getMean() == (0, 0) and d.getVarCovarMatrix() == (1, 0, 0, 1)
