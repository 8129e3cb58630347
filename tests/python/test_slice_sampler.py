"""SliceSamplerBase: draws checked by Kolmogorov-Smirnov tests on thinned chains."""
import math

import numpy as np
import pytest
from scipy import stats

import _Brastel  # noqa: F401  (vector conversions)
import _Kindrel as K


class Laplace(K.AdHocDensityBase):
    """A density defined in Python: Laplace(1, 0.5)."""

    def __init__(self):
        K.AdHocDensityBase.__init__(self)
        self.calls = 0

    def __call__(self, x):
        self.calls += 1
        return -abs(x - 1.0) / 0.5


class Func(K.AdHocDensityBase):
    """A log density given as a Python function."""

    def __init__(self, f):
        K.AdHocDensityBase.__init__(self)
        self.f = f

    def __call__(self, x):
        return self.f(x)


def chain(density, seed, n=2000, thin=5, start=None, overrelaxed=False, doubling=False):
    s = K.SliceSamplerBase(K.LotBase(seed), density)
    if start is not None:
        s.setXValue(start)
    s.useDoublingMethod(doubling)
    out = []
    for i in range(n * thin):
        x = s.sample() if not (overrelaxed and i % 2) else s.overrelaxedSample()
        if i % thin == thin - 1:
            out.append(x)
    return s, np.array(out)


@pytest.mark.parametrize("make, cdf, start", [
    (lambda: K.NormalDistBase(0.0, 1.0), stats.norm.cdf, 0.1),
    (lambda: K.GammaDistBase(2.0, 1.0), stats.gamma(2.0).cdf, 1.0),
    (lambda: K.BetaDistBase(2.0, 5.0), stats.beta(2.0, 5.0).cdf, 0.3),
    (Laplace, stats.laplace(1.0, 0.5).cdf, 0.1),
], ids=["normal", "gamma", "beta", "python-laplace"])
@pytest.mark.parametrize("doubling", [False, True], ids=["stepping", "doubling"])
def test_draws_pass_ks(make, cdf, start, doubling):
    s, x = chain(make(), seed=4321, start=start, doubling=doubling)
    assert stats.kstest(x, cdf).pvalue > 0.01
    assert s.getNumSamples() == 10000


def test_overrelaxed_mixed_chain_on_normal():
    s, x = chain(K.NormalDistBase(0.0, 1.0), seed=99, overrelaxed=True)
    assert stats.kstest(x, stats.norm.cdf).pvalue > 0.01
    assert s.getNumSamples() == 5000  # overrelaxed draws are not counted


def test_python_density_is_kept_alive_and_counted():
    s = K.SliceSamplerBase(K.LotBase(3), Laplace())  # no other reference to the density
    for _ in range(20):
        s.sample()
    d = Laplace()
    s.attachFunc(d)
    s.sample()
    # The counted evaluations are the Python calls of an ordinary draw.
    assert d.calls == s.getNumFuncEvals()


def test_counters_and_debug_output():
    s = K.SliceSamplerBase(K.LotBase(5), K.NormalDistBase(0.0, 1.0))
    v = s.debugSample()
    assert len(v) == 7 + 2 * s.getNumFailedSamples()
    assert v[1] == 0.1 and v[2] == pytest.approx(stats.norm.logpdf(0.1))
    assert v[0] == s.getLastSampledXValue()
    assert (v[3], v[4]) == (s.getLeftEdgeOfSlice(), s.getRightEdgeOfSlice())
    assert s.getOrigLeftEdgeOfSlice() <= s.getLeftEdgeOfSlice()
    assert s.adaptSimple(1.0) == pytest.approx(s.getRightEdgeOfSlice() - s.getLeftEdgeOfSlice())
    s.setMaxUnits(1)
    s.sample()
    assert s.getOrigRightEdgeOfSlice() - s.getOrigLeftEdgeOfSlice() == pytest.approx(s.getSliceUnitWidth())
    s.setXValue(0.5)
    assert s.overrelaxedSample() == pytest.approx(-0.5, abs=1e-6)
    assert len(s.debugOverrelaxedSample()) == 6
    mode, at_mode = s.getMode(), s.getLnDensityAtMode()
    s.resetDiagnostics()
    assert (s.getNumSamples(), s.getNumFuncEvals(), s.getNumFailedSamples(), s.getNumUnitsRequired()) == (0, 0, 0, 0)
    assert (s.getMode(), s.getLnDensityAtMode()) == (mode, at_mode)
    assert s.getMinX() > s.getMaxX()
    assert s.getLastSampledYValue() == pytest.approx(stats.norm.logpdf(s.getLastSampledXValue()))


def test_error_texts_and_refusals():
    s = K.SliceSamplerBase()
    with pytest.raises(Exception, match="must attach random number generator to slice sampler before attempting to "
                                        "draw samples"):
        s.sample()
    s.attachRandomNumberGenerator(K.LotBase(1))
    assert s.getLastSampledXValue() == 0.1
    with pytest.raises(Exception, match="must attach a density to slice sampler"):
        s.sample()
    s.attachFunc(K.NormalDistBase(0.0, 1.0))
    for w in (0.0, -1.0, math.inf, math.nan):
        with pytest.raises(Exception, match="finite and positive"):
            s.setSliceUnitWidth(w)
    for adapt in (s.adaptSimple, s.adaptNeal):
        with pytest.raises(Exception, match="no samples have been drawn"):
            adapt(1.0)
    with pytest.raises(Exception):
        s.adaptYConditional(0.1, 1.0)  # no mode yet
    for _ in range(200):
        s.sample()
    for p in (0.0, 0.5, 1.0, math.nan):
        with pytest.raises(Exception):
            s.adaptYConditional(p, 1.0)
    s.adaptYConditional(0.1, 1.0)
    assert s.calcW(0.0) > s.calcW(0.3) > 0


def test_flat_density_raises_instead_of_running_forever():
    class Flat(K.AdHocDensityBase):
        def __call__(self, x):
            return 0.0

    s = K.SliceSamplerBase(K.LotBase(2), Flat())
    s.setSliceUnitWidth(1e6)  # keep the bounded search short in Python
    with pytest.raises(Exception, match="could not find the edge of the slice"):
        s.sample()
    s.useDoublingMethod(True)
    with pytest.raises(Exception, match="could not find the edge of the slice"):
        s.sample()


def test_python_errors_propagate():
    class NoCall(K.AdHocDensityBase):
        pass

    class Raises(K.AdHocDensityBase):
        def __call__(self, x):
            raise ValueError("bad density")

    with pytest.raises(AttributeError):
        K.SliceSamplerBase(K.LotBase(1), NoCall()).sample()
    with pytest.raises(ValueError, match="bad density"):
        K.SliceSamplerBase(K.LotBase(1), Raises()).sample()


def test_nan_or_minus_infinity_at_the_start_raises():
    # NaN gives no slice and -inf makes it the whole line: neither can be drawn from.
    s = K.SliceSamplerBase(K.LotBase(3), Func(lambda x: math.nan))
    t = K.SliceSamplerBase(K.LotBase(3), Func(lambda x: 0.0 if 5 < x < 6 else -math.inf))
    for draw in (s.sample, s.overrelaxedSample, s.debugSample, t.sample, t.overrelaxedSample):
        with pytest.raises(Exception, match="current value must lie where the density is positive"):
            draw()
    assert s.getNumSamples() == 0
    t.setXValue(5.5)  # inside the support it draws
    assert 5 < t.sample() < 6


@pytest.mark.parametrize("mode", ["stepping", "doubling", "overrelaxed"])
def test_nan_off_the_support_counts_as_outside_the_slice(mode):
    # A density that gives NaN off (-1, 1): such points must never be drawn.
    s = K.SliceSamplerBase(K.LotBase(11), Func(lambda x: -x * x if abs(x) < 1 else math.nan))
    s.useDoublingMethod(mode == "doubling")
    draw = s.overrelaxedSample if mode == "overrelaxed" else s.sample
    xs = [draw() for _ in range(300)]
    assert all(abs(x) < 1 for x in xs)


@pytest.mark.parametrize("meddle, op", [
    (lambda s: s.attachRandomNumberGenerator(None), "attachRandomNumberGenerator"),
    (lambda s: s.attachFunc(None), "attachFunc"),
    (lambda s: s.attachFunc(K.NormalDistBase(0.0, 1.0)), "attachFunc"),
    (lambda s: s.attachRandomNumberGenerator(K.LotBase(5)), "attachRandomNumberGenerator"),
    (lambda s: s.sample(), "sample"),
    (lambda s: s.overrelaxedSample(), "overrelaxedSample"),
    (lambda s: s.getLastSampledYValue(), "getLastSampledYValue"),
], ids=["no-generator", "no-density", "other-density", "other-generator", "sample", "overrelaxed", "y-value"])
@pytest.mark.parametrize("draw", ["sample", "overrelaxedSample", "debugSample"])
def test_density_that_meddles_with_its_sampler_raises(meddle, op, draw):
    # Detaching the generator or the density from inside the density used to
    # leave the draw in progress calling through a null pointer (a segfault).
    class Meddler(K.AdHocDensityBase):
        def __init__(self):
            K.AdHocDensityBase.__init__(self)
            self.sampler, self.armed, self.caught = None, False, None

        def __call__(self, x):
            if self.armed:
                self.armed = False
                try:
                    meddle(self.sampler)
                except Exception as e:
                    self.caught = e
                    raise
            return -0.5 * x * x

    d = Meddler()
    s = K.SliceSamplerBase(K.LotBase(11), d)
    d.sampler = s
    s.sample()
    d.armed = True
    with pytest.raises(Exception) as e:
        getattr(s, draw)()
    assert type(e.value) is Exception and e.value is d.caught
    assert str(e.value) == ("%s cannot be called while the slice sampler is drawing (from within the density it "
                            "evaluates)" % op)
    # The sampler still has its density and generator, and goes on drawing.
    xs = [s.sample() for _ in range(200)]
    assert all(math.isfinite(x) for x in xs)
    s.attachFunc(K.NormalDistBase(0.0, 1.0))
    assert math.isfinite(s.sample())
