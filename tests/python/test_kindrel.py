"""Module _Kindrel: functions, class hierarchy, generators of distributions, clones."""
import math

import pytest

import _Kindrel as K

UNIVARIATE = {
    "BetaDistBase": ("ProbabilityDistribution", "AdHocDensityBase"),
    "BetaPrimeDistBase": ("ProbabilityDistribution", "AdHocDensityBase"),
    "BernoulliDistBase": ("ProbabilityDistribution",),
    "BinomialDistBase": ("ProbabilityDistribution",),
    "ImproperUniformDistBase": ("ProbabilityDistribution", "AdHocDensityBase"),
    "UniformDistBase": ("ProbabilityDistribution", "AdHocDensityBase"),
    "GammaDistBase": ("ProbabilityDistribution", "AdHocDensityBase"),
    "ExponentialDistBase": ("GammaDistBase", "ProbabilityDistribution", "AdHocDensityBase"),
    "InverseGammaDistBase": ("ProbabilityDistribution", "AdHocDensityBase"),
    "NormalDistBase": ("ProbabilityDistribution", "AdHocDensityBase"),
    "LognormalDistBase": ("ProbabilityDistribution", "AdHocDensityBase"),
}

# One instance of each, with parameters away from the defaults.
SAMPLES = {
    "BetaDistBase": (2.0, 3.0),
    "BetaPrimeDistBase": (2.0, 3.0),
    "BernoulliDistBase": (0.25,),
    "BinomialDistBase": (7.0, 0.25),
    "ImproperUniformDistBase": (),
    "UniformDistBase": (-2.0, 5.0),
    "GammaDistBase": (2.0, 0.5),
    "ExponentialDistBase": (3.0,),
    "InverseGammaDistBase": (4.0, 2.0),
    "NormalDistBase": (1.0, 3.0),
    "LognormalDistBase": (0.5, 0.25),
}
DRAWABLE = [n for n in SAMPLES if n != "ImproperUniformDistBase"]


def make(name):
    return getattr(K, name)(*SAMPLES[name])


def test_module_functions():
    assert K.getEffectiveLnZero() == -1.7976931348623157e308
    assert K.lnGamma(1.0) == 0.0
    assert K.ProbabilityDistribution.lnGamma(5.0) == pytest.approx(math.log(24.0), rel=1e-14)


@pytest.mark.parametrize("name", list(UNIVARIATE))
def test_python_bases_are_exactly_the_listed_ones(name):
    cls = getattr(K, name)
    assert tuple(b.__name__ for b in cls.__bases__) == UNIVARIATE[name]
    assert issubclass(cls, K.ProbabilityDistribution) and issubclass(cls, K.AdHocDensityBase)


def test_hierarchy():
    assert isinstance(K.ExponentialDistBase(), K.GammaDistBase)
    assert not isinstance(K.BinomialDistBase(), K.BernoulliDistBase)
    assert not isinstance(K.InverseGammaDistBase(), K.GammaDistBase)
    assert K.ProbabilityDistribution.__bases__ == (K.AdHocDensityBase,)
    assert K.MultivariateProbabilityDistribution.__bases__[0].__name__ == "instance"
    for abstract in (K.ProbabilityDistribution, K.MultivariateProbabilityDistribution):
        with pytest.raises(RuntimeError):  # no constructor
            abstract()


@pytest.mark.parametrize("name", list(SAMPLES))
def test_copy_constructor_and_clones(name):
    d = make(name)
    cls = type(d)
    lot = K.LotBase(3)
    d.setLot(lot)
    for other in (cls(d), d.clone(), d.cloneAndSetLot(K.LotBase(5))):
        assert type(other) is cls
        assert other is not d
        assert str(other) == str(d)
        assert other.getDistName() == d.getDistName()
    with pytest.raises(Exception) as e:
        d.cloneAndSetLot(None)
    assert str(e.value) == "attempt made to install a non-existent pseudorandom number generator"


@pytest.mark.parametrize("name", DRAWABLE)
def test_copies_and_clones_draw_from_their_own_generator(name):
    d = make(name)
    shared = K.LotBase(11)
    d.setLot(shared)
    ref = make(name)
    ref.setSeed(8)
    want = [ref.sample() for _ in range(4)]
    for c in (type(d)(d), d.clone()):
        c.setSeed(8)
        before = shared.getSeed()
        assert [c.sample() for _ in range(4)] == want
        assert shared.getSeed() == before  # the source's borrowed generator is untouched

    borrowed = d.cloneAndSetLot(K.LotBase(21))
    twin = make(name)
    twin.setLot(K.LotBase(21))
    assert [borrowed.sample() for _ in range(4)] == [twin.sample() for _ in range(4)]


@pytest.mark.parametrize("name", DRAWABLE)
def test_set_seed_reseeds_own_generator_even_while_borrowing(name):
    d, ref = make(name), make(name)
    d.setLot(K.LotBase(17))
    d.setSeed(5)
    borrowed = [d.sample() for _ in range(3)]
    other = make(name)
    other.setLot(K.LotBase(17))
    assert borrowed == [other.sample() for _ in range(3)]
    d.resetLot()
    ref.setSeed(5)
    assert [d.sample() for _ in range(3)] == [ref.sample() for _ in range(3)]


def test_set_lot_none_raises_and_keeps_the_generator():
    d = K.NormalDistBase()
    d.setLot(K.LotBase(2))
    with pytest.raises(Exception) as e:
        d.setLot(None)
    assert type(e.value) is Exception
    assert str(e.value) == "attempt made to install a non-existent pseudorandom number generator"
    ref = K.NormalDistBase()
    ref.setLot(K.LotBase(2))
    assert d.sample() == ref.sample()


def test_distributions_share_one_generator_in_call_order():
    lot = K.LotBase(31)
    a, b = K.GammaDistBase(2.0, 1.0), K.BetaDistBase(2.0, 2.0)
    a.setLot(lot)
    b.setLot(lot)
    a.sample()  # one uniform
    b.sample()  # two
    r = K.LotBase(31)
    for _ in range(3):
        r.uniform()
    assert lot.getSeed() == r.getSeed()


def test_exception_type_is_plain_exception():
    with pytest.raises(Exception) as e:
        K.UniformDistBase(1.0, 0.0)
    assert type(e.value) is Exception
    assert str(e.value) == "right bound must exceed left bound for UniformDist"


def test_python_density_subclass():
    class Density(K.AdHocDensityBase):
        def __call__(self, x):
            return -0.5 * x * x

    d = Density()
    assert isinstance(d, K.AdHocDensityBase)
    assert d(2.0) == -2.0


def test_python_density_is_evaluated_by_the_slice_sampler():
    class Density(K.AdHocDensityBase):
        def __call__(self, x):
            return -0.5 * x * x

    class NoCall(K.AdHocDensityBase):
        pass

    s = K.SliceSamplerBase(K.LotBase(3), Density())
    draws = [s.sample() for _ in range(50)]
    assert all(math.isfinite(x) for x in draws)
    bad = K.SliceSamplerBase(K.LotBase(3), NoCall())
    with pytest.raises(AttributeError):
        bad.sample()
    # A univariate distribution is a density too, passed by shared pointer.
    s = K.SliceSamplerBase(K.LotBase(3), K.GammaDistBase(2.0, 1.0))
    assert all(s.sample() > 0.0 for _ in range(20))


def test_stopwatch_from_python():
    w = K.StopWatchBase()
    assert w.elapsedSeconds() == 0.0 and w.split() == 0.0
    w.start()
    w.normalize()
    w.stop()
    t = w.elapsedSeconds()
    assert 0.0 <= t < 1.0
    assert w.elapsedSeconds() == t
    assert isinstance(w.stopTicks(), int)
    w.reset()
    assert w.elapsedSeconds() == 0.0


@pytest.fixture
def brastel():
    # The vectors of SubsetProportionsBase cross through _Brastel's converters.
    import _Brastel
    return _Brastel


def test_subset_proportions_from_python(brastel):
    s = K.SubsetProportionsBase()
    assert s.getSubsetProportions() == ()
    s.setSubsetProportions([0.2, 0.3, 0.5])
    assert s.getSubsetProportions() == (0.2, 0.3, 0.5)
    assert s.getLogProdProportions() == pytest.approx(math.log(0.2) + math.log(0.3))
    s.setSubsetProportionsFromNumSites([100, 300])
    assert s.getSubsetProportions() == (0.25, 0.75)
    got = s.getSubsetProportions()
    s.setSubsetProportions([])  # Python received a copy
    assert got == (0.25, 0.75) and s.getSubsetProportions() == ()
    assert s.getLogProdProportions() == pytest.approx(math.log(0.25))
    with pytest.raises(OverflowError):
        s.setSubsetProportionsFromNumSites([-1])


@pytest.mark.parametrize("make_dist", [
    lambda: K.GammaDistBase(2.0, 0.5), lambda: K.NormalDistBase(1.0, 3.0), lambda: K.BernoulliDistBase(0.25),
    lambda: K.DirichletDistBase([1.0, 2.0, 3.0]), lambda: K.RelRateDistBase([1.0, 2.0, 3.0], [0.2, 0.3, 0.5]),
], ids=["gamma", "normal", "bernoulli", "dirichlet", "relrate"])
def test_set_lot_keeps_one_reference_per_installed_generator(make_dist):
    # Each setLot used to add a keep-alive record, even for the same generator:
    # memory grew with every call for the life of the distribution.
    import gc
    import sys
    d, g, h = make_dist(), K.LotBase(3), K.LotBase(4)
    base_g, base_h = sys.getrefcount(g), sys.getrefcount(h)
    for _ in range(2000):
        d.setLot(g)
    assert sys.getrefcount(g) == base_g + 1
    d.setLot(h)  # the first is no longer borrowed
    assert (sys.getrefcount(g), sys.getrefcount(h)) == (base_g, base_h + 1)
    d.resetLot()
    assert sys.getrefcount(h) == base_h
    # The installed generator still outlives the caller's reference to it.
    d.setLot(K.LotBase(9))
    gc.collect()
    _ = [K.LotBase(1) for _ in range(50)]
    twin = make_dist()
    twin.setLot(K.LotBase(9))
    assert d.sample() == twin.sample()
