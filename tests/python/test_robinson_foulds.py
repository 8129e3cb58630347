"""Robinson-Foulds distance against dendropy's unrooted symmetric difference
on random trees over one shared set of taxa."""
import random

import dendropy
from dendropy.calculate import treecompare
import pytest

import _Brastel  # noqa: F401
import _Gaverin


def random_topology(rng, n):
    """A random unrooted binary tree on taxa 1..n as nested lists."""
    clades = [str(i) for i in range(1, n + 1)]
    while len(clades) > 3:
        a = clades.pop(rng.randrange(len(clades)))
        j = rng.randrange(len(clades))
        clades[j] = [a, clades[j]]
    return clades


def write(c, rng, collapse=0.0):
    """Newick of c with the members of every group shuffled (so the text starts
    with another tip each time); with collapse > 0 some inner clades are merged
    into their parent, which removes their edge (a polytomy)."""
    if isinstance(c, str):
        return c
    members = []
    for m in c:
        if isinstance(m, list) and rng.random() < collapse:
            members.extend(m)
        else:
            members.append(m)
    rng.shuffle(members)
    return "(" + ",".join(write(m, rng, collapse) for m in members) + ")"


def ours(text):
    t = _Gaverin.TreeBase()
    t.buildFromString(text, False)
    return t


def reference(text, taxa):
    return dendropy.Tree.get(data=text + ";", schema="newick", taxon_namespace=taxa, rooting="force-unrooted")


@pytest.mark.parametrize("n,collapse", [(4, 0.0), (5, 0.0), (8, 0.3), (20, 0.0), (33, 0.2), (70, 0.0)])
def test_against_dendropy(n, collapse):
    rng = random.Random(1000 * n + int(collapse * 10))
    taxa = dendropy.TaxonNamespace([str(i) for i in range(1, n + 1)])
    # a few topologies, each written several ways: distances from 0 to the largest
    texts = []
    for _ in range(4):
        topo = random_topology(rng, n)
        texts += [write(topo, rng, collapse) for _ in range(3)]
    trees = [ours(s) for s in texts]
    refs = [reference(s, taxa) for s in texts]
    for i in range(len(texts)):
        for j in range(i, len(texts)):
            expected = treecompare.symmetric_difference(refs[i], refs[j])
            assert trees[i].robinsonFoulds(trees[j]) == expected, (texts[i], texts[j])
            assert trees[j].robinsonFoulds(trees[i]) == expected


def test_same_tree_hung_from_another_tip():
    a = ours("(1,2,(3,(4,5)))")
    assert a.robinsonFoulds(ours("(5,4,(3,(1,2)))")) == 0
    assert a.robinsonFoulds(ours("(5,3,(4,(1,2)))")) == 2
    assert a.robinsonFoulds(a) == 0


def test_worked_examples():
    assert ours("((1,2),3,(4,5))").robinsonFoulds(ours("((1,3),2,(4,5))")) == 2
    # names that are not numbers: tips are numbered in order of appearance
    assert ours("((A,B),C,(D,E))").robinsonFoulds(ours("((A,C),B,(D,E))")) == 0


@pytest.mark.parametrize("other,message", [
    (None, "robinsonFoulds: no tree was given to compare with"),
    (_Gaverin.TreeBase(), "robinsonFoulds: a tree of 3 tips cannot be compared with a tree of 0 tips"),
    (ours("(1,2,(3,4))"), "robinsonFoulds: a tree of 3 tips cannot be compared with a tree of 4 tips"),
])
def test_needs_a_tree_of_the_same_size(other, message):
    t = ours("(1,2,3)")
    with pytest.raises(Exception) as e:
        t.robinsonFoulds(other)
    assert type(e.value) is Exception
    assert str(e.value) == message
    with pytest.raises(TypeError):
        t.robinsonFoulds("(1,2,3)")
