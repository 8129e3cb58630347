"""Univariate distributions of _Kindrel against scipy.stats, their draws, and their worked examples."""
import math

import numpy as np
import pytest
from scipy import stats

import _Kindrel as K

LN_ZERO = -1.7976931348623157e308
NAN = float("nan")


def inv_gamma_ref(shape, scale):
    # 1/X ~ Gamma(shape, scale)  <=>  X ~ invgamma(a=shape, scale=1/scale)
    return stats.invgamma(shape, scale=1.0 / scale)


# (id, constructor, args, scipy reference, points inside the support (tails included))
CONTINUOUS = [
    ("uniform", K.UniformDistBase, (-1.0, 3.0), stats.uniform(loc=-1.0, scale=4.0), [-1.0, -0.999, 0.2, 2.5, 3.0]),
    ("normal", K.NormalDistBase, (1.5, 2.0), stats.norm(1.5, 2.0), [-30.0, -5.0, 0.0, 1.5, 4.0, 25.0]),
    ("lognormal", K.LognormalDistBase, (0.5, 0.8), stats.lognorm(0.8, scale=math.exp(0.5)),
     [1e-8, 0.01, 0.5, 1.0, 4.0, 60.0]),
    ("beta", K.BetaDistBase, (2.5, 0.7), stats.beta(2.5, 0.7), [1e-6, 0.01, 0.3, 0.7, 0.99, 1 - 1e-9]),
    ("beta_small", K.BetaDistBase, (0.05, 0.3), stats.beta(0.05, 0.3), [1e-12, 1e-3, 0.5, 0.999]),
    ("betaprime", K.BetaPrimeDistBase, (3.0, 4.5), stats.betaprime(3.0, 4.5), [1e-5, 0.1, 1.0, 5.0, 300.0]),
    ("gamma", K.GammaDistBase, (2.5, 0.4), stats.gamma(2.5, scale=0.4), [1e-6, 0.1, 1.0, 3.0, 20.0]),
    ("gamma_small_shape", K.GammaDistBase, (0.01, 3.0), stats.gamma(0.01, scale=3.0), [1e-30, 1e-5, 0.5, 5.0]),
    ("gamma_large_shape", K.GammaDistBase, (1e4, 1e-3), stats.gamma(1e4, scale=1e-3), [9.5, 9.9, 10.0, 10.2, 10.5]),
    ("exponential", K.ExponentialDistBase, (2.0,), stats.expon(scale=0.5), [0.0, 1e-9, 0.3, 2.0, 15.0]),
    ("invgamma", K.InverseGammaDistBase, (3.5, 0.5), inv_gamma_ref(3.5, 0.5), [1e-3, 0.1, 0.8, 3.0, 100.0]),
]

DISCRETE = [
    ("bernoulli", K.BernoulliDistBase, (0.3,), stats.bernoulli(0.3), [0.0, 1.0]),
    ("binomial", K.BinomialDistBase, (10.0, 0.3), stats.binom(10, 0.3), [float(k) for k in range(11)]),
    ("binomial_large", K.BinomialDistBase, (200.0, 0.9), stats.binom(200, 0.9), [120.0, 170.0, 180.0, 199.0, 200.0]),
]

ALL = CONTINUOUS + DISCRETE


def ids(table):
    return [row[0] for row in table]


def make(ctor, args):
    return ctor(*args)


def assert_close(got, want, rtol, atol=0.0, what=""):
    assert got == pytest.approx(want, rel=rtol, abs=atol), "%s: got %r, want %r" % (what, got, want)


@pytest.mark.parametrize("name,ctor,args,ref,xs", ALL, ids=ids(ALL))
def test_density_and_cdf_match_scipy(name, ctor, args, ref, xs):
    d = make(ctor, args)
    discrete = name in ("bernoulli", "binomial", "binomial_large")
    assert d.isDiscrete() == discrete
    worst = 0.0
    for x in xs:
        want_lpdf = ref.logpmf(x) if discrete else ref.logpdf(x)
        got = d.getLnPDF(x)
        if not name.startswith("binomial"):  # the binomial's relative density drops its coefficient
            assert got == d.getRelativeLnPDF(x)
        assert_close(got, want_lpdf, 1e-13, 1e-10, "%s log density at %r" % (name, x))
        want_cdf = ref.cdf(x)
        got_cdf = d.getCDF(x)
        worst = max(worst, abs(got_cdf - want_cdf) / max(abs(want_cdf), 1e-300))
        assert_close(got_cdf, want_cdf, 1e-12, 0.0, "%s CDF at %r (worst relative error so far %.3g)" % (name, x, worst))


@pytest.mark.parametrize("name,ctor,args,ref,xs", ALL, ids=ids(ALL))
def test_moments_match_scipy(name, ctor, args, ref, xs):
    d = make(ctor, args)
    assert_close(d.getMean(), ref.mean(), 1e-12, 0.0, name + " mean")
    assert_close(d.getVar(), ref.var(), 1e-12, 0.0, name + " variance")
    assert_close(d.getStdDev(), ref.std(), 1e-12, 0.0, name + " sd")


@pytest.mark.parametrize("name,ctor,args,ref,xs", CONTINUOUS, ids=ids(CONTINUOUS))
def test_outside_support_is_log_zero(name, ctor, args, ref, xs):
    d = make(ctor, args)
    lo, hi = ref.support()
    if np.isfinite(lo):
        assert d.getLnPDF(lo - 0.5) == LN_ZERO
        assert d.getCDF(lo - 0.5) == 0.0
    if np.isfinite(hi):
        assert d.getLnPDF(hi + 0.5) == LN_ZERO
        assert d.getCDF(hi + 0.5) == 1.0


KS_THRESHOLD = 1e-3  # fixed and generous: a correct sampler fails it once in a thousand seeds
N_DRAWS = 4000


@pytest.mark.parametrize("name,ctor,args,ref,xs", CONTINUOUS, ids=ids(CONTINUOUS))
def test_draws_pass_kolmogorov_smirnov(name, ctor, args, ref, xs):
    d = make(ctor, args)
    lot = K.LotBase(20240611)
    d.setLot(lot)
    draws = np.array([d.sample() for _ in range(N_DRAWS)])
    p = stats.kstest(draws, ref.cdf).pvalue
    assert p > KS_THRESHOLD, "%s: KS p-value %.3g" % (name, p)


@pytest.mark.parametrize("name,ctor,args,ref,xs", DISCRETE, ids=ids(DISCRETE))
def test_discrete_draws_pass_chi_square(name, ctor, args, ref, xs):
    d = make(ctor, args)
    d.setLot(K.LotBase(777))
    draws = np.array([d.sample() for _ in range(N_DRAWS)])
    support = np.arange(ref.support()[0], ref.support()[1] + 1)
    observed = np.array([(draws == k).sum() for k in support])
    expected = ref.pmf(support) * N_DRAWS
    # Pool the thin tail cells so that every expected count is at least 5.
    keep = expected >= 5
    obs = np.append(observed[keep], observed[~keep].sum())
    exp = np.append(expected[keep], expected[~keep].sum())
    if exp[-1] == 0:
        obs, exp = obs[:-1], exp[:-1]
    assert observed.sum() == N_DRAWS
    p = stats.chisquare(obs, exp * obs.sum() / exp.sum()).pvalue
    assert p > KS_THRESHOLD, "%s: chi-square p-value %.3g" % (name, p)


# How each draw is made from successive uniforms u1, u2, ... (the order is part of reproducibility).
DRAW_RECIPES = [
    ("uniform", K.UniformDistBase(-1.0, 3.0), lambda us: -1.0 + 4.0 * next(us)),
    ("normal", K.NormalDistBase(1.5, 2.0), lambda us: stats.norm.ppf(next(us), 1.5, 2.0)),
    ("lognormal", K.LognormalDistBase(0.5, 0.8), lambda us: math.exp(0.8 * stats.norm.ppf(next(us)) + 0.5)),
    ("gamma", K.GammaDistBase(2.5, 0.4), lambda us: stats.gamma.ppf(next(us), 2.5, scale=0.4)),
    ("exponential", K.ExponentialDistBase(2.0), lambda us: stats.expon.ppf(next(us), scale=0.5)),
    ("invgamma", K.InverseGammaDistBase(3.5, 0.5), lambda us: 1.0 / stats.gamma.ppf(next(us), 3.5, scale=0.5)),
    ("beta", K.BetaDistBase(2.5, 0.7),
     lambda us: (lambda x, y: x / (x + y))(stats.gamma.ppf(next(us), 2.5), stats.gamma.ppf(next(us), 0.7))),
    ("betaprime", K.BetaPrimeDistBase(3.0, 4.5),
     lambda us: stats.gamma.ppf(next(us), 3.0) / stats.gamma.ppf(next(us), 4.5)),
    ("bernoulli", K.BernoulliDistBase(0.3), lambda us: 1.0 if next(us) <= 0.3 else 0.0),
    # A non-integral n counts its last partial trial: ceil(2.5) = 3 uniforms.
    ("binomial", K.BinomialDistBase(2.5, 0.4), lambda us: float(sum(next(us) <= 0.4 for _ in range(3)))),
]


@pytest.mark.parametrize("name,dist,recipe", DRAW_RECIPES, ids=[r[0] for r in DRAW_RECIPES])
def test_draws_follow_the_stated_uniforms(name, dist, recipe):
    seed = 4321
    lot, twin = K.LotBase(seed), K.LotBase(seed)
    dist.setLot(lot)
    us = iter(lambda: twin.uniform(), None)
    for _ in range(25):
        want = recipe(us)
        assert dist.sample() == pytest.approx(want, rel=1e-8), name
        assert lot.getSeed() == twin.getSeed(), name  # the same number of uniforms, every draw


def test_same_seed_same_draws():
    a, b = K.GammaDistBase(0.7, 2.0), K.GammaDistBase(0.7, 2.0)
    a.setSeed(99)
    b.setSeed(99)
    assert [a.sample() for _ in range(10)] == [b.sample() for _ in range(10)]


@pytest.mark.parametrize("ctor,args,q", [
    (K.BetaDistBase, (2.0, 5.0), stats.beta(2.0, 5.0)),
    (K.BetaDistBase, (0.5, 0.5), stats.beta(0.5, 0.5)),
    (K.BetaPrimeDistBase, (3.0, 4.5), stats.betaprime(3.0, 4.5)),
])
def test_quantiles_match_scipy(ctor, args, q):
    d = ctor(*args)
    for p in [1e-10, 0.01, 0.3, 0.5, 0.9, 0.999999]:
        assert_close(d.getQuantile(p), q.ppf(p), 1e-7, 0.0, "%r quantile %r" % (d, p))
    assert d.getQuantile(0.0) == 0.0
    assert d.getQuantile(-1.0) == 0.0


# Re-parameterisation from moments: (constructor, args, mean, variance)
MOMENT_ROUND_TRIPS = [
    (K.NormalDistBase, (), 3.0, 0.25),
    (K.LognormalDistBase, (), 2.0, 0.7),
    (K.UniformDistBase, (), 5.0, 3.0),
    (K.GammaDistBase, (), 1.7, 0.4),
    (K.BetaDistBase, (), 0.3, 0.02),
    (K.BetaPrimeDistBase, (), 1.3, 2.2),
    (K.InverseGammaDistBase, (), 0.8, 0.3),
    (K.BinomialDistBase, (4.0, 0.5), 1.0, None),
    (K.BernoulliDistBase, (), 0.2, None),
    (K.ExponentialDistBase, (), 0.25, None),
]


@pytest.mark.parametrize("ctor,args,m,v", MOMENT_ROUND_TRIPS, ids=[r[0].__name__ for r in MOMENT_ROUND_TRIPS])
def test_set_mean_and_variance_round_trips(ctor, args, m, v):
    d = ctor(*args)
    d.setMeanAndVariance(m, 1.0 if v is None else v)
    assert d.getMean() == pytest.approx(m, rel=1e-12)
    if v is not None:
        assert d.getVar() == pytest.approx(v, rel=1e-12)


def test_binomial_mean_keeps_n():
    d = K.BinomialDistBase(4.0, 0.5)
    d.setMeanAndVariance(1.0, 123.0)
    assert d.getVar() == pytest.approx(0.75)
    assert str(d) == "Binomial(4, 0.25000)"


def test_exponential_mean_sets_scale_and_ignores_variance():
    d = K.ExponentialDistBase(2.0)
    d.setMeanAndVariance(4.0, 1.0)
    assert str(d) == "Exponential(0.25000)"
    assert d.getVar() == pytest.approx(16.0)


# (constructor, args, mean, variance, message): every check that SetMeanAndVariance makes
MOMENT_ERRORS = [
    (K.BernoulliDistBase, (), 1.5, 0.1, "the mean of BernoulliDist must be between 0.0 and 1.0"),
    (K.BernoulliDistBase, (), -0.1, 0.1, "the mean of BernoulliDist must be between 0.0 and 1.0"),
    (K.BinomialDistBase, (4.0, 0.5), 0.0, 1.0,
     "mean must be greater than 0.0 and less than or equal to sample size for BinomialDist"),
    (K.BinomialDistBase, (4.0, 0.5), 4.5, 1.0,
     "mean must be greater than 0.0 and less than or equal to sample size for BinomialDist"),
    (K.UniformDistBase, (), 0.0, 0.0, "specified variance must be greater than 0.0 for UniformDist"),
    (K.BetaDistBase, (), 1.5, 0.01, "specified mean is out of bounds, should be between 0.0 and 1.0"),
    (K.BetaDistBase, (), 0.5, 1.5, "specified variances is out of bounds, should be between 0.0 and 1.0"),
    (K.BetaDistBase, (), 0.5, 0.3, "the mean/variance combination specified are incompatible with a Beta distribution"),
    (K.BetaPrimeDistBase, (), 0.0, 1.0,
     "specified mean is out of bounds for a BetaPrime distribution; should be greater than 0.0"),
    (K.BetaPrimeDistBase, (), 1.0, 0.0, "specified variance is out of bounds, should be greater than 0.0"),
    (K.ExponentialDistBase, (), 0.0, 1.0, "specified mean must be greater than 0.0 for ExponentialDist"),
    (K.InverseGammaDistBase, (), 1.0, 0.0, "specified variance must be greater than 0.0 for InverseGammaDist"),
    (K.ImproperUniformDistBase, (), 1.0, 1.0,
     "neither the mean nor the variance of an improper uniform distribution is defined"),
    # NaN passes a check written as "x < bound" and would leave NaN parameters behind.
    (K.BernoulliDistBase, (), NAN, 0.1, "the mean of BernoulliDist must be between 0.0 and 1.0"),
    (K.BinomialDistBase, (4.0, 0.5), NAN, 1.0,
     "mean must be greater than 0.0 and less than or equal to sample size for BinomialDist"),
    (K.UniformDistBase, (), 0.0, NAN, "specified variance must be greater than 0.0 for UniformDist"),
    (K.UniformDistBase, (), NAN, 1.0, "specified mean and variance must give finite bounds for UniformDist"),
    (K.UniformDistBase, (), 0.0, math.inf, "specified mean and variance must give finite bounds for UniformDist"),
    (K.BetaDistBase, (), NAN, 0.01, "specified mean is out of bounds, should be between 0.0 and 1.0"),
    (K.BetaDistBase, (), 0.5, NAN, "specified variances is out of bounds, should be between 0.0 and 1.0"),
    # variance 0 would make both parameters infinite
    (K.BetaDistBase, (), 0.5, 0.0, "the mean/variance combination specified are incompatible with a Beta distribution"),
    (K.BetaPrimeDistBase, (), NAN, 1.0,
     "specified mean is out of bounds for a BetaPrime distribution; should be greater than 0.0"),
    (K.BetaPrimeDistBase, (), 1.0, NAN, "specified variance is out of bounds, should be greater than 0.0"),
    (K.ExponentialDistBase, (), NAN, 1.0, "specified mean must be greater than 0.0 for ExponentialDist"),
    (K.ExponentialDistBase, (), math.inf, 1.0, "specified mean must be finite for ExponentialDist"),
    (K.InverseGammaDistBase, (), 1.0, NAN, "specified variance must be greater than 0.0 for InverseGammaDist"),
    # a non-positive mean would give a negative scale
    (K.InverseGammaDistBase, (), -1.0, 1.0, "specified mean must be greater than 0.0 for InverseGammaDist"),
    (K.InverseGammaDistBase, (), NAN, 1.0, "specified mean must be greater than 0.0 for InverseGammaDist"),
]


@pytest.mark.parametrize("ctor,args,m,v,msg", MOMENT_ERRORS)
def test_set_mean_and_variance_checks(ctor, args, m, v, msg):
    d = ctor(*args)
    before = str(d)
    with pytest.raises(Exception) as e:
        d.setMeanAndVariance(m, v)
    assert type(e.value) is Exception
    assert str(e.value) == msg
    assert str(d) == before  # a failed check changes nothing


# Constructor checks: (constructor, args, message)
CONSTRUCTOR_ERRORS = [
    (K.BernoulliDistBase, (1.2,),
     "success probability supplied to BernoulliDist constructor out of bounds (should be between 0.0 and 1.0)"),
    (K.BinomialDistBase, (-1.0, 0.5), "the supplied sample size must be positive when creating BinomialDist objects"),
    (K.BinomialDistBase, (-1.0, 7.0), "the supplied sample size must be positive when creating BinomialDist objects"),
    (K.BinomialDistBase, (3.0, 1.5),
     "the supplied probability of success must be between 0.0 and 1.0 when creating BinomialDist objects"),
    (K.UniformDistBase, (2.0, 2.0), "right bound must exceed left bound for UniformDist"),
    (K.UniformDistBase, (3.0, 2.0), "right bound must exceed left bound for UniformDist"),
    (K.UniformDistBase, (1.0, 0.0), "right bound must exceed left bound for UniformDist"),
    (K.ExponentialDistBase, (0.0,), "specified hazard parameter must be greater than 0.0 for ExponentialDist"),
    (K.ExponentialDistBase, (-1.0,), "specified hazard parameter must be greater than 0.0 for ExponentialDist"),
    # NaN, infinite and overflowing parameters would leave a NaN or infinite distribution behind
    (K.BernoulliDistBase, (NAN,),
     "success probability supplied to BernoulliDist constructor out of bounds (should be between 0.0 and 1.0)"),
    (K.BinomialDistBase, (3.0, NAN),
     "the supplied probability of success must be between 0.0 and 1.0 when creating BinomialDist objects"),
    (K.UniformDistBase, (NAN, 1.0), "right bound must exceed left bound for UniformDist"),
    (K.UniformDistBase, (0.0, math.inf), "the bounds of UniformDist must be finite and less than DBL_MAX apart"),
    (K.UniformDistBase, (-1e308, 1e308), "the bounds of UniformDist must be finite and less than DBL_MAX apart"),
    (K.ExponentialDistBase, (NAN,), "specified hazard parameter must be greater than 0.0 for ExponentialDist"),
    (K.ExponentialDistBase, (math.inf,),
     "specified hazard parameter must be finite and its reciprocal finite for ExponentialDist"),
    (K.ExponentialDistBase, (5e-324,),
     "specified hazard parameter must be finite and its reciprocal finite for ExponentialDist"),
]


@pytest.mark.parametrize("ctor,args,msg", CONSTRUCTOR_ERRORS)
def test_constructor_checks(ctor, args, msg):
    with pytest.raises(Exception) as e:
        ctor(*args)
    assert type(e.value) is Exception
    assert str(e.value) == msg


@pytest.mark.parametrize("n", [math.inf, math.nan, 2.0 ** 60])
def test_binomial_refuses_sample_sizes_that_would_never_finish(n):
    # sample() and getCDF() count trials one by one.
    with pytest.raises(Exception, match="sample size must be finite and at most 2\\^53"):
        K.BinomialDistBase(n, 0.5)


def test_binomial_loops_beyond_the_generator_period_raise():
    # Densities of a huge binomial still work; a draw (one uniform per trial) or a
    # distribution function (one term per value) that would run for days raises.
    d = K.BinomialDistBase(1e10, 0.5)
    assert math.isfinite(d.getLnPDF(5e9))
    with pytest.raises(Exception, match="go round the whole cycle of the generator"):
        d.sample()
    with pytest.raises(Exception, match="getCDF function must be at most 2147483646"):
        d.getCDF(3e9)
    assert K.BinomialDistBase(2147483646.0, 1.0).getCDF(0.0) == 0.0


@pytest.mark.parametrize("shape,mean,var", [
    (0.5, math.inf, math.inf),  # the plain formulas gave a negative mean and a NaN standard deviation
    (1.0, math.inf, math.inf),
    (1.5, 1.0 / (0.5 * 2.0), math.inf),  # ... and a negative variance
    (3.0, 1.0 / (2.0 * 2.0), 1.0 / (4.0 * 4.0 * 1.0)),
])
def test_inverse_gamma_moments_diverge_to_infinity(shape, mean, var):
    d = K.InverseGammaDistBase(shape, 2.0)
    assert d.getMean() == pytest.approx(mean)
    assert d.getVar() == pytest.approx(var)
    assert d.getStdDev() == pytest.approx(math.sqrt(var))
    if math.isfinite(var):
        ref = inv_gamma_ref(shape, 2.0)
        assert (d.getMean(), d.getVar()) == pytest.approx((ref.mean(), ref.var()))


@pytest.mark.parametrize("value,want", [
    # products that under- or overflow gave 0/0 or inf/inf
    (lambda: K.BetaDistBase(1e-300, 1e-300).getVar(), 0.25),
    (lambda: K.BetaDistBase(1e300, 1e300).getVar(), 0.25 / 2e300),
    (lambda: K.BetaPrimeDistBase(1e300, 1e300).getVar(), 2e-300),
    # the median of a lognormal whose sigma squared underflows
    (lambda: K.LognormalDistBase(0.0, 1e-300).getLnPDF(1.0), math.log(1e300) - 0.5 * math.log(2.0 * math.pi)),
    (lambda: K.LognormalDistBase(1e-300, 1e-300).getLnPDF(1.0), math.log(1e300) - 0.5 * math.log(2.0 * math.pi) - 0.5),
    (lambda: K.LognormalDistBase(1e300, 1e300).getLnPDF(1.0), -math.log(1e300) - 0.5 * math.log(2.0 * math.pi) - 0.5),
])
def test_extreme_parameters_give_finite_values(value, want):
    assert value() == pytest.approx(want, rel=1e-12)


def test_betaprime_draw_with_nonpositive_beta_raises_instead_of_spinning():
    for beta in (0.0, -2.0, math.nan):
        d = K.BetaPrimeDistBase(2.0, beta)
        with pytest.raises(Exception, match="beta must be greater than 0.0"):
            d.sample()
    tiny = K.BetaPrimeDistBase(2.0, 1e-12)  # every denominator underflows to 0
    with pytest.raises(Exception, match="denominators in a row were 0"):
        tiny.sample()


@pytest.mark.parametrize("a,b", [(0.001, 0.001), (0.002, 0.005)])
def test_beta_draws_with_tiny_parameters(a, b):
    # Most gamma quantiles underflow to 0 here; the draws must still follow the
    # distribution (KS cannot judge it: most draws round to exactly 0 or 1).
    d = K.BetaDistBase(a, b)
    d.setLot(K.LotBase(11))
    x = np.array([d.sample() for _ in range(N_DRAWS)])
    assert np.all((x >= 0.0) & (x <= 1.0))
    ref = stats.beta(a, b)
    for t in (1e-300, 1e-100, 1e-10, 0.5, 1 - 1e-10):
        p = ref.cdf(t)
        z = ((x <= t).mean() - p) / math.sqrt(p * (1 - p) / N_DRAWS)
        assert abs(z) < 4.0, "P(X <= %g): %.4f drawn, %.4f expected" % (t, (x <= t).mean(), p)


def test_beta_draw_without_positive_parameters_raises_instead_of_nan():
    d = K.BetaDistBase(-1.0, 0.0)
    with pytest.raises(Exception, match="both gamma quantiles are 0"):
        d.sample()


# The worked examples: (expression, expected); LN_ZERO stands for the effective log zero.
def test_discrete_worked_examples():
    b0, b1 = K.BernoulliDistBase(0.0), K.BernoulliDistBase(1.0)
    assert b0.getLnPDF(0.0) == 0.0
    assert b0.getLnPDF(1.0) == LN_ZERO
    assert b1.getLnPDF(0.0) == LN_ZERO
    with pytest.raises(Exception, match="only 0 or 1 are acceptable values for the BernoulliDist getLnPDF function"):
        b0.getLnPDF(0.5)
    with pytest.raises(Exception, match="only 0 or 1 are acceptable values for the BernoulliDist getCDF function"):
        b0.getCDF(2.0)
    assert K.BernoulliDistBase(0.3).getCDF(0.0) == pytest.approx(0.7)

    d = K.BinomialDistBase(4.0, 0.5)
    assert d.getLnPDF(2.0) == pytest.approx(math.log(0.375), rel=1e-14)
    assert d.getCDF(4.0) == pytest.approx(1.0, rel=1e-14)
    assert str(d) == repr(d) == "Binomial(4, 0.50000)"
    cdf_msgs = {
        2.5: "fractional values are not allowed as arguments to the BinomialDist getCDF function",
        -1.0: "the value supplied to the BinomialDist getCDF function must be greater than or equal to 0.0",
        5.0: "the value supplied to the BinomialDist getCDF function must be less than or equal to the sample size",
    }
    for x, msg in cdf_msgs.items():
        with pytest.raises(Exception) as e:
            d.getCDF(x)
        assert str(e.value) == msg
    for x, msg in {
        2.5: "fractional values are not allowed as arguments to the BinomialDist getRelativeLnPDF function",
        -1.0: "the value supplied to the BinomialDist getRelativeLnPDF function must be greater than or equal to 0.0",
        5.0: "the value supplied to the BinomialDist getRelativeLnPDF function must be less than or equal to the "
             "sample size",
    }.items():
        with pytest.raises(Exception) as e:
            d.getLnPDF(x)
        assert str(e.value) == msg

    z = K.BinomialDistBase(3.0, 0.0)
    assert z.getRelativeLnPDF(0.0) == 0.0
    assert z.getRelativeLnPDF(1.0) == LN_ZERO
    one = K.BinomialDistBase(3.0, 1.0)
    assert one.getRelativeLnPDF(3.0) == 0.0
    # Every count below n is impossible when p = 1: the log zero, never -inf.
    assert one.getRelativeLnPDF(0.0) == LN_ZERO
    assert one.getRelativeLnPDF(1.0) == LN_ZERO
    assert one.getLnPDF(1.0) == LN_ZERO


def test_bernoulli_draw_is_one_when_uniform_equals_p():
    first = K.LotBase(1).uniform()
    d = K.BernoulliDistBase(first)
    d.setLot(K.LotBase(1))
    assert d.sample() == 1.0


def test_continuous_worked_examples():
    u = K.UniformDistBase(0.0, 2.0)
    assert u.getLnPDF(0.0) == u.getLnPDF(2.0) == pytest.approx(-math.log(2.0))
    assert u.getLnPDF(2.0001) == LN_ZERO
    u.setMeanAndVariance(0.0, 1.0 / 3.0)
    assert str(u) == "Uniform(-1.00000, 1.00000)"

    assert K.NormalDistBase().getLnPDF(0.0) == pytest.approx(-0.9189385332046727, rel=1e-15)
    assert K.NormalDistBase(1.0, 2.0).getCDF(1.0) == pytest.approx(0.5, rel=1e-15)

    ln = K.LognormalDistBase(0.0, 1.0)
    assert ln.getLnPDF(1.0) == pytest.approx(-0.5 * math.log(2 * math.pi), rel=1e-15)
    assert ln.getLnPDF(0.0) == ln.getLnPDF(-1.0) == LN_ZERO
    assert ln.getCDF(0.0) == 0.0
    assert ln.getCDF(1.0) == pytest.approx(0.5, rel=1e-15)

    g = K.GammaDistBase(1.0, 2.0)
    assert g.getLnPDF(0.0) == pytest.approx(-math.log(2.0))
    assert g.getLnPDF(-0.1) == LN_ZERO
    assert K.GammaDistBase(2.0, 2.0).getLnPDF(0.0) == LN_ZERO
    assert K.GammaDistBase(0.5, 2.0).getLnPDF(0.0) == math.inf
    assert str(K.GammaDistBase(2.0, 0.5)) == "Gamma(2.00000, 0.50000)"

    e = K.ExponentialDistBase(2.0)
    assert str(e) == "Exponential(2.00000)"
    assert e.getLnPDF(0.0) == pytest.approx(math.log(2.0))
    assert e.getMean() == 0.5
    assert e.getLnPDF(-1.0) == LN_ZERO

    b = K.BetaDistBase()
    assert b.getLnPDF(0.3) == 0.0
    assert b.getLnPDF(0.0) == b.getLnPDF(1.0) == LN_ZERO
    assert b.getCDF(0.0) == 0.0
    b.setMeanAndVariance(0.5, 0.05)
    assert str(b) == "Beta(2.00000, 2.00000)"

    assert K.InverseGammaDistBase().getMean() == pytest.approx(1.0)
    assert str(K.InverseGammaDistBase()) == "InverseGamma(3.00000, 0.50000)"


def test_betaprime_undefined_moments_and_quantile_range():
    with pytest.raises(Exception, match="^mean of BetaPrime distribution undefined$"):
        K.BetaPrimeDistBase(2.0, 1.0).getMean()
    d = K.BetaPrimeDistBase(2.0, 2.0)
    assert d.getMean() == 2.0
    for f in (d.getVar, d.getStdDev):
        with pytest.raises(Exception, match="^variance of BetaPrime distribution undefined$"):
            f()
    with pytest.raises(Exception) as e:
        d.getQuantile(1.0)
    assert str(e.value) == "argument supplied to BetaPrimeDistribution::GetQuantile out of range: must be less than 1.0"
    assert d.getQuantile(0.0) == 0.0


def test_improper_uniform():
    d = K.ImproperUniformDistBase()
    assert d.getDistName() == "Improper Uniform"
    assert str(d) == "ImproperUniform()"
    assert not d.isDiscrete()
    for x in (-1e300, 0.0, 5.0):
        assert d.getRelativeLnPDF(x) == 0.0
    msgs = [
        (d.getMean, (), "the mean is undefined for an improper uniform distribution"),
        (d.getVar, (), "the variance is undefined for an improper uniform distribution"),
        (d.getStdDev, (), "the standard deviation is undefined for an improper uniform distribution"),
        (d.getCDF, (0.0,), "the cumulative distribution function is undefined for an improper uniform distribution"),
        (d.sample, (), "it is not possible to sample from an improper uniform distribution"),
        (d.getLnPDF, (0.0,), "the probability density function of an improper uniform distribution is not defined"),
    ]
    for f, args, msg in msgs:
        with pytest.raises(Exception) as e:
            f(*args)
        assert str(e.value) == msg


NAMES = [
    (K.BernoulliDistBase(), "Bernoulli", "Bernoulli(0.50000)"),
    (K.BinomialDistBase(), "Binomial", "Binomial(1, 0.50000)"),
    (K.UniformDistBase(), "Uniform", "Uniform(0.00000, 1.00000)"),
    (K.NormalDistBase(), "Normal", "Normal(0.00000, 1.00000)"),
    (K.LognormalDistBase(0.25, 2.0), "Lognormal", "Lognormal(0.25000, 2.00000)"),
    (K.BetaDistBase(), "Beta", "Beta(1.00000, 1.00000)"),
    (K.BetaPrimeDistBase(), "BetaPrime", "BetaPrime(1.00000, 1.00000)"),
    (K.GammaDistBase(), "Gamma", "Gamma(1.00000, 1.00000)"),
    (K.ExponentialDistBase(), "Exponential", "Exponential(1.00000)"),
    (K.InverseGammaDistBase(3.0, 0.5), "InverseGamma", "InverseGamma(3.00000, 0.50000)"),
    (K.BinomialDistBase(1e10, 0.5), "Binomial", "Binomial(10000000000, 0.50000)"),
    (K.GammaDistBase(1e300, 1.0), "Gamma", "Gamma(%.5f, 1.00000)" % 1e300),
]


@pytest.mark.parametrize("d,name,desc", NAMES, ids=[n[2] for n in NAMES])
def test_names_and_descriptions(d, name, desc):
    assert d.getDistName() == name
    assert str(d) == repr(d) == desc

