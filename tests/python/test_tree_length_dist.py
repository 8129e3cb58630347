import gc
import math

import numpy as np
import pytest
from scipy import stats

import _Sorvanta

import _Kindrel
import _Brastel  # noqa: F401


@pytest.fixture
def tree_of():
    import _Gaverin

    def make(newick):
        t = _Gaverin.TreeBase()
        t.buildFromString(newick, False)
        return t
    return make


def reference_lnpdf(alphaT, betaT, alpha, c, ext, internal):
    """Gamma density of T times the Dirichlet density of the proportions,
    with the Jacobian T^-(n-1) of going from (T, proportions) to lengths."""
    lens = np.array(list(ext) + list(internal))
    params = [alpha] * len(ext) + [alpha * c] * len(internal)
    T = lens.sum()
    return (stats.gamma.logpdf(T, a=alphaT, scale=1.0 / betaT)
            + stats.dirichlet.logpdf(lens / T, params) - (len(lens) - 1) * math.log(T))


def test_description_and_getters():
    d = _Sorvanta.TreeLengthDistBase()
    assert str(d) == "TreeLengthDistribution(1.00000,0.10000,1.00000,1.00000)"
    assert repr(d) == str(d)
    assert d.getDistName() == "TreeLengthDistribution"
    e = _Sorvanta.TreeLengthDistBase(2.5, 3.0, 0.5, 4.0)
    assert (e.getShape(), e.getScale(), e.getExtEdgelenParam(), e.getIntExtEdgelenRatio()) == (2.5, 3.0, 0.5, 4.0)
    c = e.clone()
    assert isinstance(c, _Sorvanta.TreeLengthDistBase) and str(c) == str(e)


@pytest.mark.parametrize("params", [(1.0, 0.1, 1.0, 1.0), (2.0, 3.0, 1.5, 0.5), (0.7, 1.3, 0.8, 2.5)])
@pytest.mark.parametrize("newick,ext,internal", [
    ("(1:0.1,2:0.2,(3:0.3,4:0.4):0.5)", [0.1, 0.2, 0.3, 0.4], [0.5]),
    ("(1:0.05,2:0.2,((3:0.3,4:0.01):0.15,5:0.6):0.02)", [0.05, 0.2, 0.3, 0.01, 0.6], [0.15, 0.02]),
    ("(1:0.4,2:0.25,3:0.7)", [0.4, 0.25, 0.7], []),
])
def test_log_density_against_scipy(tree_of, params, newick, ext, internal):
    d = _Sorvanta.TreeLengthDistBase(*params)
    t = tree_of(newick)
    want = reference_lnpdf(*params, ext, internal)
    assert d.getLnPDF(t) == pytest.approx(want, rel=1e-12, abs=1e-12)
    assert d.getRelativeLnPDF(t) == d.getLnPDF(t)


def test_rooted_tree_counts_subroot_edge_as_external():
    import _Gaverin
    d = _Sorvanta.TreeLengthDistBase(2.0, 3.0, 1.5, 0.5)
    t = _Gaverin.TreeBase()
    t.setRootedness(True)
    t.buildFromString("((1:0.1,2:0.2):0.3,3:0.4)", False)
    # The added root tip hangs above the subroot by the shortest stored edge,
    # which is an external edge; only the (1,2) clade's edge is internal.
    ext, internal = [0.1, 0.2, 0.4, 1e-12], [0.3]
    assert d.getLnPDF(t) == pytest.approx(reference_lnpdf(2.0, 3.0, 1.5, 0.5, ext, internal), rel=1e-12)


def test_density_integrates_to_one(tree_of):
    """Quadrature over tree length T and the proportions (p1, p2) of a three-taxon
    tree, whose edges are T p1, T p2 and T (1 - p1 - p2) (Jacobian T^2)."""
    alphaT, betaT, alpha = 2.5, 4.0, 1.5
    d = _Sorvanta.TreeLengthDistBase(alphaT, betaT, alpha, 1.0)
    # T on (0, inf) by T = s / (1 - s); the simplex by p1 = u, p2 = (1 - u) v.
    xs, ws = np.polynomial.legendre.leggauss(40)
    s_nodes, s_w = (xs + 1) / 2, ws / 2
    xg, wg = np.polynomial.legendre.leggauss(24)
    u_nodes, u_w = (xg + 1) / 2, wg / 2
    total = 0.0
    inner_at_T = []
    for s, sw in zip(s_nodes, s_w):
        T = s / (1 - s)
        dT = 1 / (1 - s) ** 2
        inner = 0.0
        for u, uw in zip(u_nodes, u_w):
            for v, vw in zip(u_nodes, u_w):
                p1, p2 = u, (1 - u) * v
                p3 = 1 - p1 - p2
                t = tree_of("(1:%.17g,2:%.17g,3:%.17g)" % (T * p1, T * p2, T * p3))
                inner += uw * vw * (1 - u) * math.exp(d.getLnPDF(t)) * T * T
        inner_at_T.append((T, inner))
        total += sw * dT * inner
    assert total == pytest.approx(1.0, abs=2e-4)
    # The proportions integrate out to the gamma density of T.
    for T, inner in inner_at_T[5:35:6]:
        assert inner == pytest.approx(stats.gamma.pdf(T, a=alphaT, scale=1 / betaT), rel=2e-3)


@pytest.mark.parametrize("params,n_ext,n_int", [((2.0, 3.0, 1.0, 1.0), 4, 1), ((0.8, 0.5, 1.5, 3.0), 6, 3)])
def test_draws_follow_gamma_and_dirichlet(params, n_ext, n_int):
    alphaT, betaT, alpha, c = params
    d = _Sorvanta.TreeLengthDistBase(*params)
    lot = _Kindrel.LotBase(20240611)
    d.setLot(lot)
    draws = np.array([d.sample(n_ext, n_int) for _ in range(4000)])
    assert draws.shape == (4000, n_ext + n_int)
    T = draws.sum(axis=1)
    assert stats.kstest(T, stats.gamma(a=alphaT, scale=1 / betaT).cdf).pvalue > 1e-3
    # One external and one internal proportion against their beta marginals.
    A = n_ext * alpha + n_int * alpha * c
    p_ext, p_int = draws[:, 0] / T, draws[:, -1] / T
    assert stats.kstest(p_ext, stats.beta(alpha, A - alpha).cdf).pvalue > 1e-3
    assert stats.kstest(p_int, stats.beta(alpha * c, A - alpha * c).cdf).pvalue > 1e-3


def test_generators():
    d = _Sorvanta.TreeLengthDistBase(2.0, 1.0, 1.0, 2.0)
    lot = _Kindrel.LotBase(7)
    d.setLot(lot)
    first = d.sample(3, 2)
    d.setSeed(99)  # the own generator only: the installed one goes on as before
    lot.setSeed(7)
    assert d.sample(3, 2) == first
    lot.setSeed(7)
    c = d.clone()  # a copy keeps borrowing the installed generator
    assert c.sample(3, 2) == first
    other = _Kindrel.LotBase(7)
    e = _Sorvanta.TreeLengthDistBase(2.0, 1.0, 1.0, 2.0).cloneAndSetLot(other)
    assert e.sample(3, 2) == first
    d.resetLot()
    d.setSeed(5)
    f = _Sorvanta.TreeLengthDistBase(2.0, 1.0, 1.0, 2.0)
    f.setSeed(5)
    assert d.sample(1, 0) == f.sample(1, 0)
    with pytest.raises(Exception) as err:
        d.setLot(None)
    assert "non-existent pseudorandom number generator" in str(err.value)


def test_installed_generator_outlives_dropped_python_object():
    d = _Sorvanta.TreeLengthDistBase()
    d.setLot(_Kindrel.LotBase(3))  # the only reference to the generator
    e = _Sorvanta.TreeLengthDistBase().cloneAndSetLot(_Kindrel.LotBase(3))
    gc.collect()
    assert d.sample(2, 1) == e.sample(2, 1)


def test_clone_keeps_the_borrowed_generator_alive():
    # A plain clone draws from the source's installed generator; with the source
    # and the generator dropped it drew from freed memory (NaN lengths).
    d = _Sorvanta.TreeLengthDistBase(2.0, 1.0, 1.0, 2.0)
    d.setLot(_Kindrel.LotBase(3))
    c = d.clone()
    del d
    gc.collect()
    _ = [_Kindrel.LotBase(99) for _ in range(100)]  # reuse the freed memory
    want = _Sorvanta.TreeLengthDistBase(2.0, 1.0, 1.0, 2.0).cloneAndSetLot(_Kindrel.LotBase(3)).sample(3, 2)
    assert c.sample(3, 2) == want


@pytest.mark.parametrize("params", [
    (0.0, 0.1, 1.0, 1.0), (1.0, -1.0, 1.0, 1.0), (1.0, 0.1, math.nan, 1.0), (1.0, 0.1, 1.0, math.inf),
    (1.0, 1e-320, 1.0, 1.0),  # 1/betaT overflows
    (1.0, 0.1, 1e-200, 1e-200),  # alpha * c underflows to 0
])
def test_parameters_that_leave_no_distribution_are_refused(params):
    # Before, the draws were all 0 or NaN and the density NaN.
    with pytest.raises(Exception, match="must be positive and finite"):
        _Sorvanta.TreeLengthDistBase(*params)


@pytest.mark.parametrize("newick", [None, "(1,2,(3,4))"], ids=["empty", "no-lengths"])
def test_density_of_a_tree_without_edge_lengths_raises(tree_of, newick):
    import _Gaverin
    t = _Gaverin.TreeBase() if newick is None else tree_of(newick)
    with pytest.raises(Exception, match="edge lengths sum to"):
        _Sorvanta.TreeLengthDistBase().getLnPDF(t)


def test_description_of_large_parameters_is_complete():
    d = _Sorvanta.TreeLengthDistBase(1e300, 0.5, 1.0, 1.0)
    assert str(d) == "TreeLengthDistribution(%#.5f,0.50000,1.00000,1.00000)" % 1e300


def test_tree_manip_draws_edge_lengths_from_it(tree_of):
    import _Gaverin
    t = tree_of("(1:0.1,2:0.1,((3:0.1,4:0.1):0.1,5:0.1):0.1)")
    d = _Sorvanta.TreeLengthDistBase(3.0, 2.0, 1.0, 1.0)
    d.setLot(_Kindrel.LotBase(11))
    tm = _Gaverin.TreeManipBase(t)
    lengths = []
    for _ in range(2000):
        tm.setRandomEdgeLensFromTreeLengthDist(d)
        lens = []
        nd = t.getFirstPreorder().getNextPreorder()
        while nd is not None:
            lens.append(nd.getEdgeLen())
            nd = nd.getNextPreorder()
        lengths.append(sum(lens))
        assert all(x > 0 for x in lens)
    assert stats.kstest(lengths, stats.gamma(a=3.0, scale=0.5).cdf).pvalue > 1e-3


def test_set_lot_keeps_one_reference_and_clones_keep_theirs():
    import sys
    d, g = _Sorvanta.TreeLengthDistBase(2.0, 1.0, 1.0, 2.0), _Kindrel.LotBase(3)
    base = sys.getrefcount(g)
    for _ in range(2000):
        d.setLot(g)
    assert sys.getrefcount(g) == base + 1  # one per installed generator, not one per call
    d.resetLot()
    assert sys.getrefcount(g) == base
    # A clone borrows the generator its source had installed, and keeps it
    # alive when the source moves on to another one.
    d.setLot(_Kindrel.LotBase(3))
    c = d.clone()
    d.setLot(_Kindrel.LotBase(8))
    d.resetLot()
    gc.collect()
    _ = [_Kindrel.LotBase(99) for _ in range(100)]  # reuse any freed memory
    want = _Sorvanta.TreeLengthDistBase(2.0, 1.0, 1.0, 2.0).cloneAndSetLot(_Kindrel.LotBase(3)).sample(3, 2)
    assert c.sample(3, 2) == want
