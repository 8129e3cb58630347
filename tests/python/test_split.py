"""SplitBase against Python sets of taxa, its text form, its refusals, and the
splits of trees against dendropy's bipartitions."""
import random

import dendropy
import pytest

import _Brastel  # noqa: F401
import _Gaverin
import _Kindrel


def make_split(n, on=(), excluded=()):
    s = _Gaverin.SplitBase()
    s.setNTaxa(n)
    s.setBits(list(on))
    s.setExcluded(list(excluded))
    return s


def raises_exception(f, *args):
    with pytest.raises(Exception) as e:
        f(*args)
    assert type(e.value) is Exception
    return str(e.value)


def test_fresh_split():
    s = _Gaverin.SplitBase()
    assert s.getNTaxa() == 4
    assert s.createPatternRepresentation() == "----"
    assert (s.countOffBits(), s.calcComplexity()) == (4, 0)
    assert s.write() == "*-x----"


def test_worked_example_with_excluded_taxon():
    s = make_split(5, [0, 2], [4])
    assert s.createPatternRepresentation() == "*-*-x"
    assert s.getOffList() == (1, 3)
    assert s.countOffBits() == 2
    s.invertSplit()
    assert s.createPatternRepresentation() == "-*-*x"


def test_full_word_inversion():
    s = make_split(32, [0])
    s.invertSplit()
    assert s.getOnList() == tuple(range(1, 32))


@pytest.mark.parametrize("n", [1, 5, 31, 32, 33, 64, 65, 130])
def test_agrees_with_set_model(n):
    rng = random.Random(n)
    for _ in range(40):
        on = {i for i in range(n) if rng.random() < 0.5}
        excl = {i for i in range(n) if rng.random() < 0.15}
        s = make_split(n, sorted(on), sorted(excl))
        on -= excl
        if rng.random() < 0.5:
            s.invertSplit()
            on = set(range(n)) - on - excl
        off = set(range(n)) - on - excl
        pattern = "".join("x" if i in excl else "*" if i in on else "-" for i in range(n))
        assert s.createPatternRepresentation() == pattern
        assert s.getOnList() == tuple(sorted(on))
        assert s.getOffList() == tuple(sorted(off))
        assert s.countOnBits() == len(on)
        assert s.countOffBits() == len(off)
        assert s.calcComplexity() == min(len(on), len(off))
        assert [s.isBitSet(i) for i in range(n)] == [i in on for i in range(n)]
        t = _Gaverin.SplitBase()
        t.read(s.write())
        assert t.equals(s) and t.cmp(s) == 0
        assert t.getExcludedList() == tuple(sorted(excl))
        c = _Gaverin.SplitBase()
        c.copy(s)
        assert c.write() == s.write()


def test_order_and_cmp():
    a = make_split(40, [33])
    b = make_split(40, [0])
    assert a.cmp(b) == -1  # word 0 is compared first
    assert b.cmp(a) == 1
    assert a.cmp(make_split(40, [33])) == 0
    assert make_split(64).cmp(make_split(4)) == 1  # more words and not less


def test_compatible_within_one_word_means_nested_or_disjoint():
    rng = random.Random(3)
    for _ in range(500):
        n = rng.randrange(2, 33)
        sa = {i for i in range(n) if rng.random() < 0.3}
        sb = {i for i in range(n) if rng.random() < 0.3}
        expected = not (sa & sb) or sa <= sb or sb <= sa
        assert make_split(n, sa).isCompatible(make_split(n, sb)) == expected


def test_subsumed_in():
    a = make_split(70, [1, 40])
    b = make_split(70, [1, 2, 40, 69])
    assert a.subsumedIn(b) and not b.subsumedIn(a)
    assert b.subsumedIn(a, 3)  # no words from the third on
    assert b.subsumedIn(a, 100)


def test_newick_representation():
    s = make_split(4, [0, 1])
    assert s.createNewickRepresentation(False) == "(1,2,(3,4))"
    assert s.createNewickRepresentation(True) == "(0,1,(2,3))"
    s.setBits([2, 3])
    assert s.createNewickRepresentation(False) == "(1,2,3,4,)"


def test_pattern_and_symbols():
    s = make_split(5, [2, 3])
    s.createFromPattern("**--x")
    assert s.getOnList() == (0, 1)
    assert s.getExcludedList() == (4,)
    assert s.write() == "*-x**--x"
    s.setOnSymbol("1")
    s.setOffSymbol("0")
    s.setExcludedSymbol("?")
    assert (s.getOnSymbol(), s.getOffSymbol(), s.getExcludedSymbol()) == ("1", "0", "?")
    assert s.write() == "10?1100?"
    t = _Gaverin.SplitBase()
    t.read("ab?" + "ba?ab")
    assert t.getOnList() == (1, 3) and t.getExcludedList() == (2,)


@pytest.mark.parametrize("text, message", [
    ("ab", "split definition read from input stream (ab) was too short (i.e. at minimum, the on, off and "
           "excluded symbols must be present)"),
    ("*-x*-q", "character in pattern (q) not recognized as either the on symbol (*), off symbol (-) or "
               "excluded symbol (x)"),
    ("", "problem reading split from input stream"),
    ("  \n ", "problem reading split from input stream"),
])
def test_read_errors(text, message):
    # A refused text leaves the split as it was: symbols, taxa and excluded list.
    s = make_split(40, [1, 33])
    s.setExcluded([2])
    before = s.write()
    assert raises_exception(s.read, text) == message
    assert s.write() == before and s.getExcludedList() == (2,)
    s.createFromPattern("*" * 70)
    s.invertSplit()
    assert s.getNTaxa() == 70 and s.countOnBits() == 0


def test_read_refuses_text_that_is_not_ascii():
    # the symbols are single bytes; a multi-byte character would leave them unreadable from Python
    s = make_split(3, [1])
    assert raises_exception(s.read, "\u00e9-x*") == "a split text must be ASCII, but '\u00e9-x*' was given"
    assert (s.getOnSymbol(), s.write()) == ("*", "*-x-*-")


@pytest.mark.parametrize("method, arg", [
    ("setNTaxa", 2**31), ("setNTaxa", 2**32 - 1), ("createFromPattern", "-" * (2**20 + 1)),
])
def test_absurd_taxon_counts_are_refused(method, arg):
    s = make_split(3, [1])
    assert raises_exception(getattr(s, method), arg).startswith("a split can hold at most 1048576 taxa")
    assert s.write() == "*-x-*-"


@pytest.mark.parametrize("method, arg", [
    ("setBit", 5), ("unsetBit", 5), ("isBitSet", 5), ("setBit", 32), ("isBitSet", 2**32 - 1),
    ("setBits", [1, 5]), ("unsetBits", [7]), ("setExcluded", [0, 5]),
])
def test_indices_beyond_size_raise(method, arg):
    s = make_split(5, [1])
    msg = raises_exception(getattr(s, method), arg)
    assert "out of range for a split of 5 taxa" in msg
    assert s.createPatternRepresentation() == "-*---"
    assert s.getExcludedList() == ()


def test_bad_python_arguments():
    s = make_split(5)
    with pytest.raises(OverflowError):
        s.setBit(-1)
    with pytest.raises(TypeError):
        s.setBit(1.5)
    with pytest.raises(TypeError):
        s.equals(None)
    for sym in ["", "ab", "\u00e9"]:
        assert "single ASCII character" in raises_exception(s.setOnSymbol, sym)
    assert s.getOnSymbol() == "*"


def test_splits_of_different_sizes_are_not_combined():
    a, b = make_split(10), make_split(40)
    assert not a.equals(b)
    assert "cannot be combined or compared" in raises_exception(a.isCompatible, b)
    raises_exception(b.subsumedIn, a)


def dendropy_splits(newick, n):
    """Bit sets (bit i for tip number i) of every clade below the first tip."""
    ns = dendropy.TaxonNamespace([str(i + 1) for i in range(n)])
    t = dendropy.Tree.get(data=newick + ";", schema="newick", taxon_namespace=ns, rooting="force-rooted")
    t.encode_bipartitions()
    full = (1 << n) - 1
    out = set()
    for b in t.bipartition_encoding:
        m = b.leafset_bitmask
        if m & 1:
            m ^= full
        if m and m != full:
            out.add(m)
    return out


@pytest.mark.parametrize("n", [4, 9, 33, 40])
def test_node_splits_match_dendropy(n):
    lot = _Kindrel.LotBase(77 + n)
    t = _Gaverin.TreeBase()
    tm = _Gaverin.TreeManipBase(t)
    for _ in range(5):
        tm.buildEquiprobTree(n, lot)
        t.recalcAllSplits(n)
        ours = set()
        nd = t.getFirstPreorder().getLeftChild()
        while nd is not None:
            sp = nd.getSplit()
            assert sp.getNTaxa() == n
            ours.add(sum(1 << i for i in sp.getOnList()))
            nd = nd.getNextPreorder()
        assert ours == dendropy_splits(t.makeNewick(5), n)
        # a binary tree of n tips: 2n - 3 edges, n - 3 of them inside (the
        # subroot's edge leads to the root tip: all taxa but one below it)
        assert len(ours) == 2 * n - 3
        assert sum(1 for m in ours if 1 < bin(m).count("1") < n - 1) == n - 3
