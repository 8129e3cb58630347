"""TreeManipBase: the builders and rearrangements, checked with dendropy
(bipartitions, symmetric difference, root distances) and scipy."""
import math
import random

import dendropy
from dendropy.calculate import treecompare
import pytest
from scipy import stats

import _Brastel  # noqa: F401
import _Gaverin

import _Kindrel


@pytest.fixture
def tm():
    t = _Gaverin.TreeBase()
    return t, _Gaverin.TreeManipBase(t)


def raises_exception(f, *args):
    with pytest.raises(Exception) as e:
        f(*args)
    assert type(e.value) is Exception
    return str(e.value)


def dendro(newick, n, ns=None):
    """The tree as dendropy sees it; tips are written as number + 1."""
    ns = ns or dendropy.TaxonNamespace([str(i + 1) for i in range(n)])
    return dendropy.Tree.get(data=newick + ";", schema="newick", taxon_namespace=ns, rooting="force-unrooted")


def nontrivial_bipartitions(newick, n):
    """Inner edges as bit sets over tip numbers, each from the side without tip 0."""
    t = dendro(newick, n)
    t.encode_bipartitions()
    full = (1 << n) - 1
    out = set()
    for b in t.bipartition_encoding:
        m = b.leafset_bitmask
        if m & 1:
            m ^= full
        if 1 < bin(m).count("1") < n - 1:
            out.add(m)
    return frozenset(out)


def pattern_of(mask, n):
    return "".join("*" if mask >> i & 1 else "-" for i in range(n))


def walk(t):
    nd = t.getFirstPreorder()
    while nd is not None:
        yield nd
        nd = nd.getNextPreorder()


def test_needs_a_tree():
    assert raises_exception(_Gaverin.TreeManipBase, None) == "TreeManip needs a tree to work on, but none was given"
    with pytest.raises(TypeError):
        _Gaverin.TreeManipBase()
    with pytest.raises(TypeError):
        _Gaverin.TreeManipBase(_Gaverin.TreeNodeBase())


def test_star_tree_numbering(tm):
    t, m = tm
    m.starTree(4, None)
    root = t.getFirstPreorder()
    sub = root.getLeftChild()
    assert (root.getNodeNumber(), sub.getNodeNumber()) == (0, 4)
    kids = []
    c = sub.getLeftChild()
    while c is not None:
        kids.append((c.getNodeNumber(), c.getEdgeLen()))
        c = c.getRightSib()
    assert kids == [(3, 1.0), (2, 1.0), (1, 1.0)]
    assert root.getEdgeLen() == 1e-12
    t.setRootedness(True)
    m.starTree(4, None)
    assert t.getFirstPreorder().getNodeNumber() == 4
    assert t.getNTips() == 5
    for n in [0, 1]:
        assert "a star tree needs at least" in raises_exception(m.starTree, n, None)


def test_small_equiprobable_trees(tm):
    t, m = tm
    lot = _Kindrel.LotBase(1)
    m.buildEquiprobTree(2, lot)
    assert [nd.getNodeNumber() for nd in walk(t)] == [0, 1]
    m.buildEquiprobTree(3, lot)
    assert [nd.getNodeNumber() for nd in walk(t)] == [0, 3, 1, 2]
    assert not t.hasEdgeLens()
    for f in (m.buildEquiprobTree, lambda n, g: m.equiprobTree(n, g, None, None)):
        assert "at least 2 tips" in raises_exception(f, 1, lot)
    assert t.getNTips() == 3
    with pytest.raises(OverflowError):
        m.buildEquiprobTree(-4, lot)
    assert "no random number generator" in raises_exception(m.buildEquiprobTree, 5, None)


@pytest.mark.parametrize("n", [4, 5])
def test_equiprobable_topologies_uniform(tm, n):
    t, m = tm
    lot = _Kindrel.LotBase(20261221 + n)
    n_topologies = math.prod(range(1, 2 * n - 4, 2))  # (2n - 5)!!
    draws = 600 * n_topologies
    counts = {}
    for _ in range(draws):
        m.buildEquiprobTree(n, lot)
        key = nontrivial_bipartitions(t.makeNewick(5), n)
        counts[key] = counts.get(key, 0) + 1
    assert len(counts) == n_topologies
    chi2 = stats.chisquare(list(counts.values())).statistic
    assert chi2 < stats.chi2.isf(1e-6, n_topologies - 1)


@pytest.mark.parametrize("n", [2, 3, 10, 50])
def test_random_trees_are_binary(tm, n):
    t, m = tm
    lot = _Kindrel.LotBase(9)
    gamma = _Kindrel.GammaDistBase(2.0, 0.1)
    gamma.setLot(lot)
    for builder in (lambda: m.buildEquiprobTree(n, lot),
                    lambda: m.equiprobTree(n, lot, gamma, None),
                    lambda: m.randomTree(n, lot, gamma, False),
                    lambda: m.randomTree(n, lot, gamma, True)):
        builder()
        assert (t.getNTips(), t.getNInternals()) == (n, n - 2)
        tips = sorted(nd.getNodeNumber() for nd in walk(t) if nd.isTip())
        assert tips == list(range(n))
        for nd in walk(t):
            if nd.isInternal():
                c, k = nd.getLeftChild(), 0
                while c is not None:
                    k, c = k + 1, c.getRightSib()
                assert k == 2


def test_clock_tree_is_ultrametric(tm):
    t, m = tm
    lot = _Kindrel.LotBase(4)
    dist = _Kindrel.ExponentialDistBase(3.0)
    dist.setLot(lot)
    for n in [3, 8, 25]:
        m.randomTree(n, lot, dist, True)
        d = dendro(t.makeNewick(12), n)
        pdm = d.phylogenetic_distance_matrix()
        root_tip = d.taxon_namespace.get_taxon("1")
        # every tip but the root tip lies at the same distance from the root tip
        depths = [pdm.distance(root_tip, x) for x in d.taxon_namespace if x is not root_tip]
        assert len(depths) == n - 1
        assert max(depths) - min(depths) < 1e-9 * n
        assert min(depths) > 1e-6


def test_edge_lengths_follow_the_distribution_draws(tm):
    """Lengths are drawn in preorder, the root included, from the given object."""
    t, m = tm
    m.buildEquiprobTree(7, _Kindrel.LotBase(3))
    gamma = _Kindrel.GammaDistBase(2.0, 0.5)
    gamma.setLot(_Kindrel.LotBase(55))
    m.setRandomEdgeLens(gamma)
    twin = _Kindrel.GammaDistBase(2.0, 0.5)
    twin.setLot(_Kindrel.LotBase(55))
    expected = [max(twin.sample(), 1e-12) for _ in range(t.getNNodes())]
    assert [nd.getEdgeLen() for nd in walk(t)] == expected
    assert t.hasEdgeLens()

    internal = _Kindrel.GammaDistBase(1.0, 100.0)  # large lengths inside
    external = _Kindrel.UniformDistBase(0.0, 0.001)
    m.setRandomInternalExternalEdgeLens(internal, external)
    for nd in walk(t):
        assert (nd.getEdgeLen() <= 0.001) == nd.isTip()
    for args in [(None, external), (internal, None)]:
        raises_exception(m.setRandomInternalExternalEdgeLens, *args)
    raises_exception(m.setRandomEdgeLens, None)


def test_distribution_dropped_by_python_is_kept_for_the_call(tm):
    t, m = tm
    m.starTree(6, _Kindrel.GammaDistBase(2.0, 0.5))
    m.randomTree(6, _Kindrel.LotBase(2), _Kindrel.ExponentialDistBase(1.0), False)
    assert all(nd.getEdgeLen() > 0 for nd in walk(t))


def test_split_vector_worked_example(tm):
    t, m = tm
    m.buildTreeFromSplitVector(["-**--"], _Kindrel.GammaDistBase(1.0, 1.0))
    assert nontrivial_bipartitions(t.makeNewick(5), 5) == {0b00110}
    assert (t.getNTips(), t.getNInternals()) == (5, 2)


@pytest.mark.parametrize("n", [5, 12, 40])
def test_split_vector_round_trip(tm, n):
    """A tree's own splits (as dendropy reads them) rebuild it: symmetric difference 0."""
    t, m = tm
    lot = _Kindrel.LotBase(n)
    src = _Gaverin.TreeBase()
    _Gaverin.TreeManipBase(src).buildEquiprobTree(n, lot)
    newick = src.makeNewick(5)
    masks = nontrivial_bipartitions(newick, n)
    rng = random.Random(n)
    # either side of each bipartition will do, in any order
    pats = [pattern_of(mk ^ ((1 << n) - 1) if rng.random() < 0.5 else mk, n) for mk in masks]
    rng.shuffle(pats)
    m.buildTreeFromSplitVector(pats, _Kindrel.ExponentialDistBase(2.0))
    ns = dendropy.TaxonNamespace([str(i + 1) for i in range(n)])
    assert treecompare.symmetric_difference(dendro(newick, n, ns), dendro(t.makeNewick(5), n, ns)) == 0
    assert t.robinsonFoulds(src) == 0
    assert (t.getNTips(), t.getNInternals()) == (n, n - 2)


@pytest.mark.parametrize("patterns, message", [
    ([], "could not build tree from empty split vector"),
    (["--**--", "--**-"], "split 2 (--**-) has 5 taxa, but the first split has 6"),
    (["--**--", "**--**"], "split 2 (**--**) is the same as split 1 (--**--)"),
    (["-**---", "--**--"], "splits 1 (-**---) and 2 (--**--) are incompatible"),
    (["*-----", "------", "-*****", "******", "-*----"], "it holds no split that defines an internal edge"),
    (["--*?--"], "character in pattern (?) not recognized"),
])
def test_split_vector_refusals(tm, patterns, message):
    t, m = tm
    m.starTree(6, None)
    before = t.makeNewick(5)
    assert message in raises_exception(m.buildTreeFromSplitVector, patterns, None)
    assert t.makeNewick(5) == before


@pytest.mark.parametrize("method", ["starTree", "buildEquiprobTree", "equiprobTree", "randomTree"])
def test_absurd_tree_sizes_are_refused_before_any_allocation(tm, method):
    t, m = tm
    m.starTree(5, None)
    lot, dist = _Kindrel.LotBase(3), _Kindrel.ExponentialDistBase(2.0)
    extra = {"starTree": (None,), "buildEquiprobTree": (lot,), "equiprobTree": (lot, None, None),
             "randomTree": (lot, dist, True)}[method]
    msg = raises_exception(getattr(m, method), 2**32 - 1, *extra)
    assert msg == "%s: a tree of at most 1048576 tips can be built, but 4294967295 were requested" % method
    assert t.makeNumberedNewick(0) == "(1:1,5:1,4:1,3:1,2:1)"
    with pytest.raises(Exception, match="^recalcAllSplits: a split can hold at most 1048576 taxa"):
        t.recalcAllSplits(2**31)


def test_delete_random_internal_edge(tm):
    t, m = tm
    lot = _Kindrel.LotBase(8)
    t.buildFromString("(1,(2,3),4,5)", False)
    m.deleteRandomInternalEdge(lot)
    assert t.getNInternals() == 1 and t.getNTips() == 5
    assert "no internal edge" in raises_exception(m.deleteRandomInternalEdge, lot)
    empty = _Gaverin.TreeManipBase(_Gaverin.TreeBase())
    assert "no internal edge" in raises_exception(empty.deleteRandomInternalEdge, lot)

    m.buildEquiprobTree(20, lot)
    before = nontrivial_bipartitions(t.makeNewick(5), 20)
    m.deleteRandomInternalEdge(lot)
    after = nontrivial_bipartitions(t.makeNewick(5), 20)
    assert len(after) == 16 and after < before  # one edge gone, the rest kept
    assert "no random number generator" in raises_exception(m.deleteRandomInternalEdge, None)


def test_add_right_child_refuses_what_would_corrupt_the_tree(tm):
    t, m = tm
    m.starTree(5, None)
    root = t.getFirstPreorder()
    sub = root.getLeftChild()
    tip = sub.getLeftChild()
    loose = _Gaverin.TreeNodeBase()
    other = _Gaverin.TreeBase()
    other.buildFromString("(1,2,3)", False)
    cases = [
        (sub, loose, "a node made outside the tree"),
        (sub, root, "not a detached subtree of this tree"),
        (sub, other.getFirstPreorder(), "not a detached subtree of this tree"),
        (sub, tip, "linked into a tree"),
        (sub, None, "no child node was given"),
        (None, tip, "no parent node was given"),
        (loose, tip, "linked into a tree"),
    ]
    for parent, child, message in cases:
        assert message in raises_exception(m.addRightChild, parent, child)
    with pytest.raises(TypeError):
        m.addRightChild(sub, 3)
    assert t.makeNewick(5) == "(1:1.00000,5:1.00000,4:1.00000,3:1.00000,2:1.00000)"


def test_old_node_references_stay_usable_after_a_rebuild(tm):
    t, m = tm
    m.starTree(6, None)
    old = list(walk(t))
    m.buildEquiprobTree(6, _Kindrel.LotBase(1))
    m.starTree(5, None)
    assert all(isinstance(nd.getNodeNumber(), int) for nd in old)


def test_tree_length_distribution():
    import _Sorvanta
    t = _Gaverin.TreeBase()
    m = _Gaverin.TreeManipBase(t)
    m.buildEquiprobTree(8, _Kindrel.LotBase(6))
    tld = _Sorvanta.TreeLengthDistBase(2.0, 1.0, 1.0, 1.0)
    tld.setLot(_Kindrel.LotBase(12))
    m.setRandomEdgeLensFromTreeLengthDist(tld)
    lens = t.edgeLens()
    assert len(lens) == 13 and all(x > 0 for x in lens)
    assert t.hasEdgeLens()
    empty = _Gaverin.TreeManipBase(_Gaverin.TreeBase())
    raises_exception(empty.setRandomEdgeLensFromTreeLengthDist, tld)
    raises_exception(m.setRandomEdgeLensFromTreeLengthDist, None)
