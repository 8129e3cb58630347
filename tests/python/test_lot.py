"""LotBase, the generator, through Python."""
import gc

import pytest

import _Kindrel as K


def test_stream_from_seed_one():
    r = K.LotBase(1)
    assert r.uniform() == 0.1849625694425428
    assert r.getSeed() == 397204094
    assert r.uniform() == 0.9700887156371854
    assert r.getSeed() == 2083249653
    r.uniform()
    assert r.getSeed() == 858616159
    assert r.getInitSeed() == 1


@pytest.mark.parametrize("seed", [0x80000000, 0xFFFFFFFF])
def test_seeds_congruent_to_one_give_the_stream_of_one(seed):
    one = K.LotBase(1)
    r = K.LotBase(7)
    r.setSeed(seed)  # only the constructor reads 0xFFFFFFFF as a clock request
    assert r.getInitSeed() == seed
    assert [r.uniform() for _ in range(5)] == [one.uniform() for _ in range(5)]


def test_set_seed_restarts_the_stream():
    a, b = K.LotBase(12345), K.LotBase(3)
    for _ in range(11):
        b.uniform()
    b.setSeed(12345)
    assert [a.uniform() for _ in range(8)] == [b.uniform() for _ in range(8)]


@pytest.mark.parametrize("seed", [0, 0xFFFFFFFF, 0x7FFFFFFF, 0xFFFFFFFE])
def test_clock_seeds_and_degenerate_seeds(seed):
    r = K.LotBase(seed)
    assert r.getInitSeed() % 0x7FFFFFFF != 0
    assert all(0.0 <= r.uniform() < 1.0 for _ in range(50))


def test_set_seed_zero_takes_the_clock():
    r = K.LotBase(5)
    r.setSeed(0)
    assert r.getInitSeed() != 0


def test_seed_is_required():
    with pytest.raises(TypeError):  # Boost.Python's ArgumentError is a TypeError
        K.LotBase()


def test_integer_draws():
    r = K.LotBase(1)
    assert r.sampleUInt(10) == 1
    before = r.getSeed()
    assert r.sampleUInt(1) == 0
    assert r.getSeed() != before
    assert r.getrandbits(0) == 0
    big = K.LotBase(4242)
    values = [big.getrandbits(32) for _ in range(3000)]
    assert max(values) > 0xF0000000 and min(values) >= 0


@pytest.mark.parametrize("call,arg", [("sampleUInt", 0), ("getrandbits", 33), ("getrandbits", 1000)])
def test_undefined_integer_draws_raise(call, arg):
    with pytest.raises(Exception) as e:
        getattr(K.LotBase(1), call)(arg)
    assert type(e.value) is Exception


@pytest.mark.parametrize("bad", [-1, 2 ** 32])
def test_seed_out_of_range_is_refused(bad):
    with pytest.raises(OverflowError):
        K.LotBase(bad)


def test_installed_generator_outlives_its_last_python_reference():
    # The distribution only borrows the generator; its Python object keeps it alive.
    d = K.GammaDistBase(2.0, 1.0)
    d.setLot(K.LotBase(99))
    gc.collect()
    twin = K.GammaDistBase(2.0, 1.0)
    twin.setLot(K.LotBase(99))
    assert [d.sample() for _ in range(5)] == [twin.sample() for _ in range(5)]

    c = K.NormalDistBase().cloneAndSetLot(K.LotBase(99))
    gc.collect()
    ref = K.NormalDistBase()
    ref.setLot(K.LotBase(99))
    assert [c.sample() for _ in range(5)] == [ref.sample() for _ in range(5)]
