"""FocalTreeTopoProbCalculatorBase: the focal-tree distribution over topologies,
checked against every topology of a few taxa, a brute-force count of the
resolutions, draws from a fixed seed, and scipy for edge-length densities."""
import collections
import itertools
import math
import re

import pytest
from scipy import stats

import _Brastel  # noqa: F401
import _Gaverin
import _Sorvanta

import _Kindrel


# ---------------------------------------------------------------- references

def all_trees(n):
    """Every unrooted binary tree on taxa 0..n-1 as a nested tuple hanging from
    taxon 0 (stepwise addition: each taxon on every edge once)."""
    def insert(t, x):
        yield (t, x)
        if isinstance(t, tuple):
            a, b = t
            for a2 in insert(a, x):
                yield (a2, b)
            for b2 in insert(b, x):
                yield (a, b2)
    trees = [(1, 2)]
    for x in range(3, n):
        trees = [t2 for t in trees for t2 in insert(t, x)]
    return trees


def leaves(t):
    return frozenset([t]) if not isinstance(t, tuple) else leaves(t[0]) | leaves(t[1])


def internal_splits(t, n):
    """Non-trivial splits of the tree hanging from taxon 0, as the side without 0."""
    out = set()

    def walk(s):
        if isinstance(s, tuple):
            lv = leaves(s)
            if 2 <= len(lv) <= n - 2:
                out.add(lv)
            walk(s[0])
            walk(s[1])
    walk(t)
    return frozenset(out)


def newick(t, probs=None, n=None):
    """Newick hanging from taxon 0; with probs, internal edges get their probability."""
    def sub(s):
        if not isinstance(s, tuple):
            return "%d:1" % s
        body = "(%s,%s)" % (sub(s[0]), sub(s[1]))
        lv = leaves(s)
        if probs is not None and 2 <= len(lv) <= n - 2:
            return body + ":%r" % probs[lv]
        return body + ":1"
    return "(0:1,%s,%s)" % (sub(t[0]), sub(t[1]))


def build(nwk):
    t = _Gaverin.TreeBase()
    t.buildFromString(nwk, True)
    return t


def splits_of_newick(text, n):
    """Canonical internal splits of a Newick tree whose tip names are taxon numbers."""
    text = re.sub(r":[^,()]*", "", text.strip().rstrip(";"))
    stack, splits, tips = [set()], set(), set()
    i = 0
    while i < len(text):
        c = text[i]
        if c == "(":
            stack.append(set())
            i += 1
        elif c == ")":
            clade = stack.pop()
            stack[-1] |= clade
            side = frozenset(clade) if 0 not in clade else frozenset(range(n)) - clade
            if 2 <= len(side) <= n - 2:
                splits.add(side)
            i += 1
        elif c == ",":
            i += 1
        else:
            m = re.match(r"[^,()]+", text[i:])
            x = int(m.group(0))
            tips.add(x)
            stack[-1].add(x)
            i += len(m.group(0))
    assert tips == set(range(n))
    return frozenset(splits)


def brute_probs(focal, probs, n):
    """P(T) for every topology: keep/collapse each focal split, then share the
    mass equally among the binary trees that carry exactly the kept splits."""
    fs = internal_splits(focal, n)
    trees = all_trees(n)
    by_kept = collections.Counter(internal_splits(t, n) & fs for t in trees)
    out = {}
    for t in trees:
        kept = internal_splits(t, n) & fs
        w = 1.0
        for s in fs:
            w *= probs[s] if s in kept else 1.0 - probs[s]
        out[internal_splits(t, n)] = w / by_kept[kept]
    return out


FOCAL_CASES = [
    (4, 0, (0.3,)),
    (4, 0, (0.95,)),
    (5, 0, (0.3, 0.8)),
    (5, 7, (0.05, 0.5)),
    (6, 0, (0.2, 0.5, 0.7)),   # a caterpillar
    (6, 3, (0.1, 0.15, 0.2)),
    (6, 50, (0.9, 0.01, 0.4)),
]


def focal_case(n, which, plist):
    focal = all_trees(n)[which]
    fs = sorted(internal_splits(focal, n), key=sorted)
    probs = dict(zip(fs, plist))
    return focal, probs


# ---------------------------------------------------------------- distribution

@pytest.mark.parametrize("n,which,plist", FOCAL_CASES)
def test_log_probabilities_sum_to_one_and_match_brute_force(n, which, plist):
    focal, probs = focal_case(n, which, plist)
    calc = _Sorvanta.FocalTreeTopoProbCalculatorBase(build(newick(focal, probs, n)))
    ref = brute_probs(focal, probs, n)
    lnps = []
    for t in all_trees(n):
        lnp = calc.GetLnTopoProb(build(newick(t)))
        (lnp2,) = calc.calcTopologyLnProb(build(newick(t)), False)
        assert lnp == lnp2
        assert math.exp(lnp) == pytest.approx(ref[internal_splits(t, n)], rel=1e-10)
        lnps.append(lnp)
    m = max(lnps)
    assert m + math.log(sum(math.exp(x - m) for x in lnps)) == pytest.approx(0.0, abs=1e-10)


def test_tree_rooted_elsewhere_is_the_same_topology():
    focal, probs = focal_case(5, 0, (0.3, 0.8))
    calc = _Sorvanta.FocalTreeTopoProbCalculatorBase(build(newick(focal, probs, 5)))
    t = build("((0,2),4,(1,3))")
    lnp = calc.GetLnTopoProb(t)
    t.rerootAtTip(3)
    assert calc.GetLnTopoProb(t) == pytest.approx(lnp, abs=1e-14)
    assert lnp == pytest.approx(math.log(0.7) + math.log(0.2) - math.log(10), abs=1e-12)


def test_larger_polytomy_counts_sum_to_one():
    # 8 taxa, every split likely collapsed: polytomies up to 8 subtrees
    n = 8
    focal = all_trees(n)[1234]
    fs = sorted(internal_splits(focal, n), key=sorted)
    probs = dict(zip(fs, (0.05, 0.1, 0.02, 0.2, 0.07)))
    calc = _Sorvanta.FocalTreeTopoProbCalculatorBase(build(newick(focal, probs, n)))
    ref = brute_probs(focal, probs, n)
    total = 0.0
    for t in all_trees(n):
        p = math.exp(calc.GetLnTopoProb(build(newick(t))))
        assert p == pytest.approx(ref[internal_splits(t, n)], rel=1e-9)
        total += p
    assert total == pytest.approx(1.0, abs=1e-10)


# ---------------------------------------------------------------- draws

@pytest.mark.parametrize("n,which,plist,ndraws,seed", [
    (4, 0, (0.3,), 3000, 11),
    (5, 7, (0.4, 0.6), 6000, 12345),
    (6, 0, (0.2, 0.5, 0.7), 12000, 777),
    (6, 3, (0.1, 0.15, 0.2), 12000, 4242),
])
def test_draws_hit_topologies_with_the_computed_frequencies(n, which, plist, ndraws, seed):
    focal, probs = focal_case(n, which, plist)
    calc = _Sorvanta.FocalTreeTopoProbCalculatorBase(build(newick(focal, probs, n)))
    calc.setDefaultEdgeLenDist(_Kindrel.ExponentialDistBase(2.0))
    lot = _Kindrel.LotBase(seed)
    dest = _Gaverin.TreeBase()
    counts = collections.Counter()
    for _ in range(ndraws):
        calc.sampleTree(dest, lot)
        counts[splits_of_newick(dest.makeNewick(6), n)] += 1
        assert dest.getNObservables() == n and not dest.isPolytomous()
    ref = {internal_splits(t, n): math.exp(calc.GetLnTopoProb(build(newick(t)))) for t in all_trees(n)}
    assert set(counts) <= set(ref)
    keys = sorted(ref, key=lambda s: sorted(map(sorted, s)))
    obs = [counts[k] for k in keys]
    exp = [ndraws * ref[k] for k in keys]
    assert stats.chisquare(obs, exp).pvalue > 1e-4


def test_draws_are_reproducible_and_keep_names():
    focal, probs = focal_case(6, 3, (0.1, 0.15, 0.2))
    calc = _Sorvanta.FocalTreeTopoProbCalculatorBase(build(newick(focal, probs, 6)))
    calc.setDefaultEdgeLenDist(_Kindrel.GammaDistBase(2.0, 0.5))

    def run(seed):
        lot = _Kindrel.LotBase(seed)
        calc.setDefaultEdgeLenDist(_Kindrel.GammaDistBase(2.0, 0.5))
        dest = _Gaverin.TreeBase()
        out = []
        for _ in range(20):
            calc.sampleTree(dest, lot)
            out.append(splits_of_newick(dest.makeNewick(6), 6))
        return out
    assert run(99) == run(99)

    named = _Gaverin.TreeBase()
    named.buildFromString("(a,b,(c,(d,(e,f))))", False)  # numbers 0..5 by order
    calc.sampleTree(named, _Kindrel.LotBase(5))
    assert sorted(re.findall(r"[a-f]", named.makeNewick(6))) == list("abcdef")


# ---------------------------------------------------------------- edge lengths

def test_edge_length_densities_agree_with_scipy():
    n = 5
    focal, probs = focal_case(n, 0, (0.3, 0.8))
    calc = _Sorvanta.FocalTreeTopoProbCalculatorBase(build(newick(focal, probs, n)))
    gamma = _Kindrel.GammaDistBase(2.0, 0.5)
    expo = _Kindrel.ExponentialDistBase(4.0)
    calc.setDefaultEdgeLenDist(gamma)
    sp = _Gaverin.SplitBase()
    sp.createFromPattern("-*-*-")       # taxa {1, 3}
    calc.setEdgeLenDist(sp, expo)

    t = build("((0:0.1,2:0.2):0.3,4:0.4,(1:0.5,3:0.6):0.7)")
    lnp, lnedge = calc.calcTopologyLnProb(t, True)
    assert lnp == pytest.approx(math.log(0.7) + math.log(0.2) - math.log(10), abs=1e-12)
    ref = sum(stats.gamma.logpdf(x, 2.0, scale=0.5) for x in (0.1, 0.2, 0.3, 0.4, 0.5, 0.6))
    ref += stats.expon.logpdf(0.7, scale=0.25)
    assert lnedge == pytest.approx(ref, rel=1e-10)

    # draws of the {1,3} edge come from the exponential, the others from the gamma
    lot = _Kindrel.LotBase(2024)
    expo.setLot(lot)
    gamma.setLot(lot)
    dest = _Gaverin.TreeBase()
    x13, rest = [], []
    for _ in range(3000):
        calc.sampleTree(dest, lot)
        for m in re.finditer(r"\(([0-9]+):[^,()]*,([0-9]+):[^,()]*\):([0-9.e+-]+)", dest.makeNewick(17)):
            (x13 if {m.group(1), m.group(2)} == {"1", "3"} else rest).append(float(m.group(3)))
    assert len(x13) > 100
    assert stats.kstest(x13, stats.expon(scale=0.25).cdf).pvalue > 1e-4
    assert stats.kstest(rest, stats.gamma(2.0, scale=0.5).cdf).pvalue > 1e-4


def test_missing_distribution_is_reported_and_leaves_the_tree():
    focal, probs = focal_case(4, 0, (0.3,))
    calc = _Sorvanta.FocalTreeTopoProbCalculatorBase(build(newick(focal, probs, 4)))
    t = build("(0:1,1:1,(2:1,3:1):1)")
    with pytest.raises(Exception, match="Split not found, and no default edge length distribution"):
        calc.calcTopologyLnProb(t, True)
    before = t.makeNewick(6)
    with pytest.raises(Exception, match="Split not found"):
        calc.sampleTree(t, _Kindrel.LotBase(1))
    assert t.makeNewick(6) == before


# ---------------------------------------------------------------- faults

@pytest.mark.parametrize("nwk,msg", [
    ("(0:1,1:1,2:1,3:1)", "binary"),
    ("(0:1,1:1,(2:1,3:1,4:1):0.5)", "binary"),
    ("(0:1,1:1,(2:1,3:1):1)", "strictly between 0 and 1"),
    ("(0:1,1:1,(2:1,3:1):1.5)", "strictly between 0 and 1"),
    ("(0,1,(2,3))", "no edge lengths"),
    ("(0:1,1:1)", "at least 3 taxa"),
])
def test_bad_focal_trees_are_refused(nwk, msg):
    with pytest.raises(Exception, match=msg):
        _Sorvanta.FocalTreeTopoProbCalculatorBase(build(nwk))


def test_bad_arguments_are_refused():
    with pytest.raises(Exception, match="needs a focal tree"):
        _Sorvanta.FocalTreeTopoProbCalculatorBase(None)
    with pytest.raises(Exception, match="empty"):
        _Sorvanta.FocalTreeTopoProbCalculatorBase(_Gaverin.TreeBase())
    calc = _Sorvanta.FocalTreeTopoProbCalculatorBase(build("(0:1,1:1,(2:1,3:1):0.4)"))
    lot = _Kindrel.LotBase(3)
    for nwk in ["(0,1,(2,4))", "(0,1,(2,3,4))", "(0,1,2)", "(1,2,(3,4))"]:
        with pytest.raises(Exception, match="focal tree"):
            calc.GetLnTopoProb(build(nwk))
        with pytest.raises(Exception, match="focal tree"):
            calc.sampleTree(build(nwk), lot)
    with pytest.raises(Exception, match="needs a tree"):
        calc.GetLnTopoProb(None)
    with pytest.raises(Exception, match="needs a tree"):
        calc.calcTopologyLnProb(None, False)
    with pytest.raises(Exception, match="needs a tree"):
        calc.sampleTree(None, lot)
    with pytest.raises(Exception, match="random number generator"):
        calc.sampleTree(_Gaverin.TreeBase(), None)
    with pytest.raises(Exception, match="needs a distribution"):
        calc.setDefaultEdgeLenDist(None)
    sp = _Gaverin.SplitBase()
    sp.createFromPattern("**--")
    with pytest.raises(Exception, match="needs a distribution"):
        calc.setEdgeLenDist(sp, None)
    with pytest.raises(Exception, match="needs a split"):
        calc.setEdgeLenDist(None, _Kindrel.GammaDistBase(1.0, 1.0))
    sp5 = _Gaverin.SplitBase()
    sp5.createFromPattern("**---")
    with pytest.raises(Exception, match="over 5 taxa"):
        calc.setEdgeLenDist(sp5, _Kindrel.GammaDistBase(1.0, 1.0))
    with pytest.raises(Exception, match="edge lengths were asked for"):
        calc.calcTopologyLnProb(build("(0,1,(2,3))"), True)
    # the calculator is still sound after every refusal
    assert calc.GetLnTopoProb(build("(0,1,(2,3))")) == pytest.approx(math.log(0.4))


def test_is_a_topology_calculator():
    calc = _Sorvanta.FocalTreeTopoProbCalculatorBase(build("(0:1,1:1,(2:1,3:1):0.4)"))
    assert isinstance(calc, _Sorvanta.TopoProbCalculatorBase)
    assert _Sorvanta.TopoProbCalculatorBase.GetLnTopoProb(calc, build("(0,2,(1,3))")) == pytest.approx(math.log(0.3))
