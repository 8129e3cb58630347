"""Newick reading and writing from Python: refusals carry the reader's message
and leave an empty, usable tree; round trips keep every edge length; deep and
wide trees read, walk and write without exhausting the stack."""
import random

import dendropy
import pytest

import _Brastel  # noqa: F401
import _Gaverin


@pytest.mark.parametrize("text,message", [
    ("", "the tree description names no tip nodes"),
    (";", "the tree description names no tip nodes"),
    ("]", "the tree description has a single tip (]) and no parentheses; an unrooted tree needs at least two tips"),
    ("(A:1[never closed", "unterminated comment in tree definition (no ']' after '[')"),
    ("(A,B)(C,D)", "unexpected left parenthesis"),
    ("(A:1(B,C))", "invalid branch length character (()"),
    ("((A,B)", "too many left parentheses"),
    ("(A,B))", "too many right parentheses"),
    ("((A),B)", "internal node has only one child"),
    ("(A,,B)", "unexpected comma"),
    ("(:1,B)", "unexpected colon"),
    ("('abc", "expecting single quote to mark the end of node name (abc)"),
    ("(A:1,B,C:3)", "some but not all edge lengths were specified: 2 found, 3 expected (= 3 tips + 1 internals - 1)"),
    ("(0,1,2)", "assuming that tip node numbers start at 1, but found a tip node number equal to 0"),
    # a length must be one finite number, not whatever prefix atof would take
    ("(A:1.5.5,B:1,C:1)", "invalid branch length (1.5.5)"),
    ("(A:e,B:1,C:1)", "invalid branch length (e)"),
    ("(A:1,B:+,C:1)", "invalid branch length (+)"),
    ("(A:1,B:1,C:1e400)", "invalid branch length (1e400)"),
])
def test_invalid_newick_raises_reader_message(text, message):
    t = _Gaverin.TreeBase()
    t.buildFromString("(x,y,z)", False)
    with pytest.raises(Exception) as e:
        t.buildFromString(text, False)
    assert type(e.value) is Exception
    assert str(e.value) == message
    assert t.getFirstPreorder() is None and t.getNNodes() == 0
    t.buildFromString("(a:1,b:2,(c:3,d:4):5)", False)
    assert t.makeNewick(1) == "(a:1.0,b:2.0,(c:3.0,d:4.0):5.0)"


def test_message_with_bytes_that_are_not_utf8():
    t = _Gaverin.TreeBase()
    with pytest.raises(Exception) as e:
        t.buildFromString(b"(A \xff,B)", False)
    assert str(e.value) == "unexpected node name (\ufffd)"


def test_tree_rerooted_at_an_internal_node_is_written_whole():
    t = _Gaverin.TreeBase()
    t.buildFromString("(A:1,B:2,(C:3,D:4)Y:5)X", False)
    y = t.getFirstPreorder().getLeftChild().getLeftChild().getRightSib()
    t.rerootAtThisInternal(y)
    assert t.calcTotalHeight() == 7.0
    out = t.makeNewick(1)
    assert out == "(C:3.0,D:4.0,(B:2.0,A:1.0)X:5.0)Y"
    taxa = dendropy.TaxonNamespace()
    assert edge_lengths_by_bipartition(out, taxa) == edge_lengths_by_bipartition("(A:1,B:2,(C:3,D:4)Y:5)X", taxa)


def test_rooted_reading_and_writing():
    t = _Gaverin.TreeBase()
    t.setRootedness(True)
    t.buildFromString("((A:1,B:2):3,C:4)", False)
    assert t.getNTips() == 4 and t.getNObservables() == 3
    assert t.getFirstPreorder().getNodeName() == "root"
    assert t.makeNewick(1) == "((A:1.0,B:2.0):3.0,C:4.0)"


def random_newick(rng, n):
    def length():
        return ":%r" % rng.uniform(1e-6, 3.0)
    clades = ["t%d%s" % (i, length()) for i in range(n)]
    while len(clades) > 3:
        a = clades.pop(rng.randrange(len(clades)))
        j = rng.randrange(len(clades))
        clades[j] = "(%s,%s)%s" % (a, clades[j], length())
    return "(%s)" % ",".join(clades)


def edge_lengths_by_bipartition(text, taxa):
    tree = dendropy.Tree.get(data=text + ";", schema="newick", taxon_namespace=taxa, rooting="force-unrooted")
    tree.encode_bipartitions()
    return {b.split_bitmask: e.length for b, e in tree.bipartition_edge_map.items() if e.length is not None}


@pytest.mark.parametrize("seed", range(6))
def test_round_trip_keeps_every_edge_length(seed):
    rng = random.Random(seed)
    text = random_newick(rng, 40)
    t = _Gaverin.TreeBase()
    t.buildFromString(text, False)
    out = t.makeNewick(15)
    u = _Gaverin.TreeBase()
    u.buildFromString(out, False)
    assert u.makeNewick(15) == out
    assert u.edgeLens() == pytest.approx(t.edgeLens(), rel=1e-14, abs=1e-15)

    # an independent reader finds every edge, with its length, where it was
    taxa = dendropy.TaxonNamespace()
    ref = edge_lengths_by_bipartition(text, taxa)
    mine = edge_lengths_by_bipartition(out, taxa)
    assert set(mine) == set(ref) and len(ref) == 2 * 40 - 3
    for k, length in ref.items():
        assert mine[k] == pytest.approx(length, rel=1e-14, abs=1e-15)
    assert t.edgeLenSum() == pytest.approx(sum(ref.values()), rel=1e-13)


def big_texts(n):
    tip = lambda i: "t%d:1" % i  # noqa: E731
    left = "(" * (n - 2) + tip(0) + "".join(",%s):1" % tip(i) for i in range(1, n - 2))
    left += ",%s,%s)" % (tip(n - 2), tip(n - 1))
    right = "(" + tip(0) + "," + tip(1) + "".join(",(" + tip(i) for i in range(2, n - 1))
    right += "," + tip(n - 1) + "):1" * (n - 3) + ")"
    star = "(" + ",".join(tip(i) for i in range(n)) + ")"
    return {"left": (left, 2 * n - 2), "right": (right, 2 * n - 2), "star": (star, n + 1)}


@pytest.mark.parametrize("shape", ["left", "right", "star"])
def test_hundred_thousand_tips(shape):
    n = 100000
    text, nodes = big_texts(n)[shape]
    t = _Gaverin.TreeBase()
    t.buildFromString(text, False)
    assert t.getNTips() == n and t.getNNodes() == nodes
    count, nd = 0, t.getFirstPreorder()
    while nd is not None:
        count += 1
        nd = nd.getNextPreorder()
    assert count == nodes
    out = t.makeNewick(0)
    u = _Gaverin.TreeBase()
    u.buildFromString(out, False)
    assert u.makeNewick(0) == out
    assert t.edgeLenSum() == nodes - 1
    t.rerootAtTip(n - 1)
    t.ladderize(False)
    assert t.getNTips() == n
    t.clear()
