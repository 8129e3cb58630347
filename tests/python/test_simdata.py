"""Simulated data: the pattern store, its statistics and its files, with
numbers checked against direct computations and the NEXUS file read back by
the reader."""
import math
import os
from collections import Counter

import numpy as np
import pytest

import _Brastel  # noqa: F401  (vector conversions)
import _Hostrum  # noqa: F401  (matrix views)
import _Kindrel  # noqa: F401
import _Gaverin  # noqa: F401
import _Tovask
import _Sorvanta

DNA = ["A", "C", "G", "T"]


def store(rows, counts=None):
    """A store with one site per row (count 1 each, or the counts given)."""
    d = _Sorvanta.SimDataBase()
    d.resetPatternLength(len(rows[0]))
    d.resizePatternVect(len(rows))
    for s, row in enumerate(rows):
        d.wipePattern()
        for t, code in enumerate(row):
            d.setState(t, code)
        d.insertPattern([s], 1.0 if counts is None else counts[s])
    return d


def test_new_store_is_empty(capfd):
    d = _Sorvanta.SimDataBase()
    assert (d.getPatternLength(), d.getTotalCount(), d.getNUniquePatterns()) == (0, 0.0, 0)
    assert d.patternTable(DNA) == "Sorry, no patterns are stored"
    assert d.createMapleTuples(1, 0) == "[]"
    assert d.getBinnedCounts() == ()
    assert capfd.readouterr().err == "Doh!\n"


def test_insert_reset_and_scale():
    d = _Sorvanta.SimDataBase()
    d.resetPatternLength(3)
    d.resizePatternVect(3)
    d.setState(0, 1)
    d.insertPattern([0, 1], 1.0)
    # One call, two sites: the count grows once, the total once per site.
    assert d.getNUniquePatterns() == 1
    assert d.getTotalCount() == 2.0
    with pytest.raises(IndexError):
        d.getPatternVectRow(0)  # site row 2 was never filled
    d.resizePatternVect(2)
    assert d.getPatternVectRow(0) == (1, 1)
    assert d.getPatternVectRow(1) == (0xFFFFFFFF, 0xFFFFFFFF)
    d.resetPatternLength(3)  # same length: kept
    assert d.getTotalCount() == 2.0
    d.multBy(3.0)
    assert d.getTotalCount() == 6.0
    d.divideBy(2.0)
    assert d.getTotalCount() == 3.0
    d.zeroCounts()
    assert d.getTotalCount() == 3.0 and d.getNUniquePatterns() == 1
    d.resetPatternLength(4)  # another length: cleared; the rows stay, empty
    assert (d.getPatternLength(), d.getTotalCount(), d.getNUniquePatterns()) == (4, 0.0, 0)
    with pytest.raises(IndexError):
        d.getPatternVectRow(0)
    d.clear()
    assert d.getPatternLength() == 0


def test_rows_and_pattern_strings():
    d = store([[0, 1, 2], [3, 3, 3], [0, 1, 2]])
    # Unset codes read as 4294967295 in a row; patterns in signed lexicographic order.
    assert d.getPatternVectRow(1) == (1, 3, 1)
    assert d.getPatterns(DNA) == ("ACG", "TTT")
    e = _Sorvanta.SimDataBase()
    e.resetPatternLength(2)
    e.resizePatternVect(1)
    e.setState(1, 2)
    e.insertPattern([0], 1.0)
    assert e.getPatternVectRow(0) == (0xFFFFFFFF,)
    with pytest.raises(IndexError):
        e.getPatterns(DNA)  # code -1 has no symbol


@pytest.mark.parametrize("call", [
    lambda d: d.setState(3, 0),                 # past the pattern length
    lambda d: d.insertPattern([0, 5], 1.0),     # past the rows
    lambda d: d.getPatternVectRow(3),           # past the taxa of a row
    lambda d: d.getPatterns(["A"]),             # code without a symbol
    lambda d: d.patternTable(["A", "C"]),
])
def test_bad_indices_raise_index_error(call):
    d = store([[0, 1, 2], [3, 3, 3]])
    before = (d.getTotalCount(), d.getNUniquePatterns())
    with pytest.raises(IndexError):
        call(d)
    assert (d.getTotalCount(), d.getNUniquePatterns()) == before


def test_add_data_to_another_store():
    a = store([[0, 1], [0, 1], [2, 2]])
    b = _Sorvanta.SimDataBase()
    a.addDataTo(b, 2.0)
    assert b.getPatternLength() == 2
    assert b.getTotalCount() == 6.0
    assert b.patternTable(DNA) == "     Count  Pattern\n       4.0  AC\n       2.0  GG"
    a.addDataTo(a, 1.0)  # into itself
    assert a.getTotalCount() == 6.0
    c = store([[0, 1, 2]])
    with pytest.raises(Exception, match="taxa"):
        c.addDataTo(a, 1.0)
    assert a.getTotalCount() == 6.0


def test_bins_fine_and_coarse():
    d = store([[0, 0, 0, 0], [0, 1, 2, 3]], counts=[3.0, 1.0])
    d.buildBinVector(4, False)
    fine = d.getBinnedCounts()
    assert len(fine) == 15 and fine[0] == 3.0 and fine[14] == 1.0 and sum(fine) == 4.0
    d.buildBinVector(4, True)
    coarse = d.getBinnedCounts()
    assert len(coarse) == 7 and coarse[0] == 3.0 and coarse[6] == 1.0
    e = store([[0, 0, 2, 0]])
    e.buildBinVector(4, False)
    assert e.getBinnedCounts()[5] == 1.0
    e.buildBinVector(4, True)
    assert e.getBinnedCounts()[4] == 1.0


@pytest.mark.parametrize("pattern,fine,coarse", [
    ([0, 1, 0], 4, 4), ([1, 3, 3], 8, 4), ([2, 3, 2], 9, 4),
    ([0, 1, 2], 10, 5), ([0, 1, 3], 11, 5), ([0, 2, 3], 12, 5), ([1, 2, 3], 13, 5),
    ([3, 3, 3], 3, 3),
])
def test_bin_of_each_pattern_kind(pattern, fine, coarse):
    d = store([pattern])
    d.buildBinVector(4, False)
    assert d.getBinnedCounts()[fine] == 1.0
    d.buildBinVector(4, True)
    assert d.getBinnedCounts()[coarse] == 1.0


@pytest.mark.parametrize("nstates", [2, 5, 20, 61])
def test_bins_for_other_numbers_of_states_stay_in_bounds(nstates):
    rows = [[min(c, nstates - 1) for c in r] for r in ([0, 0, 0], [9, 9, 9], [4, 4, 1], [0, 1, 1], [8, 7, 6])]
    d = store(rows)
    for coarse, size in ((False, 15), (True, 7)):
        d.buildBinVector(nstates, coarse)
        bins = d.getBinnedCounts()
        assert len(bins) == size
        assert sum(bins) == d.getTotalCount()


def calct_reference(counts, nstates, ntaxa):
    eps = nstates ** (-ntaxa)
    A = sum(counts) + 1.0
    t = sum((c + eps) / A * math.log((c + eps) / A) for c in counts)
    return t + (1 - len(counts) * eps) * (math.log(eps) - math.log(A)) / A


def test_pattern_entropy():
    d = store([[0, 0, 0, 0]], counts=[7.0])
    eps = 4.0 ** -4
    N = 7.0
    want = ((N + eps) / (N + 1)) * math.log((N + eps) / (N + 1)) \
        + (1 - eps) * (math.log(eps) - math.log(N + 1)) / (N + 1)
    assert d.calct(4) == pytest.approx(want, rel=1e-13)
    rows = [[0, 1, 2], [0, 1, 2], [3, 3, 3], [1, 0, 1]]
    e = store(rows)
    counts = list(Counter(map(tuple, rows)).values())
    assert e.calct(4) == pytest.approx(calct_reference(counts, 4, 3), rel=1e-12)


def test_pattern_entropy_is_finite_for_hundreds_of_taxa():
    rng = np.random.default_rng(3)
    rows = rng.integers(0, 4, size=(20, 400)).tolist()
    rows += rows[:5]  # five repeated sites
    d = store(rows)
    t = d.calct(4)
    assert math.isfinite(t)
    # eps = 4^-400 is far below the smallest double: use its logarithm.
    counts = list(Counter(map(tuple, rows)).values())
    A = sum(counts) + 1.0
    ln_eps = -400 * math.log(4)
    want = sum(c / A * (math.log(c) - math.log(A)) for c in counts) + (ln_eps - math.log(A)) / A
    assert t == pytest.approx(want, rel=1e-12)
    d.zeroCounts()
    assert math.isfinite(d.calct(4))


def test_binned_entropy():
    d = store([[0, 0, 0, 0], [0, 1, 2, 3], [0, 0, 0, 0]])
    for coarse, B in ((False, 15), (True, 7)):
        d.buildBinVector(4, coarse)
        bins = d.getBinnedCounts()
        A = d.getTotalCount() + 1
        want = sum((b + 1 / B) * math.log(b + 1 / B) for b in bins) / A - math.log(A)
        assert d.calctBinned(4, coarse) == pytest.approx(want, rel=1e-13)


def test_count_files_and_tuples(tmp_path):
    d = store([[0, 0], [1, 1]], counts=[2.7, 0.4])
    f = tmp_path / "counts.txt"
    d.appendCountsToFile(str(f), False)
    d.appendCountsToFile(str(f), True)
    d.debugAppendCountsToFile("pre\t", str(f))
    assert f.read_text() == "2\t0\n1\t0\npre\t2.7\t0.4\n"
    e = store([[0], [1], [2]], counts=[1.0, 3.0, 2.0])
    assert e.createMapleTuples(5, 2) == "[[5,0,0.000000],[5,1,0.000000],[5,2,%f]]" % math.log(2)
    assert e.createMapleTuples(5, 0) == "[[5,0,0.000000],[5,1,%f],[5,2,%f]]" % (math.log(3), math.log(2))
    # A negative count is written as 0, not as a wrapped-round integer.
    e.multBy(-1.0)
    g = tmp_path / "neg.txt"
    e.appendCountsToFile(str(g), False)
    assert g.read_text() == "0\t0\t0\n"


def test_pattern_table():
    d = store([[0, 1, 2], [3, 3, 3], [0, 1, 2]])
    assert d.patternTable(DNA) == "     Count  Pattern\n       2.0  ACG\n       1.0  TTT"


def test_nexus_file_layout(tmp_path):
    d = store([[0, 1], [2, 3], [1, 1]])
    f = tmp_path / "sim.nex"
    d.saveToNexusFile(str(f), ["a", "long name"], "dna", DNA)
    assert f.read_text() == (
        "#nexus\n\nbegin data;\n  dimensions ntax=2 nchar=3;\n  format datatype=dna;\n  matrix\n"
        "    a" + " " * 10 + "  AGC\n"
        "    'long name'  CTC\n"
        "  ;\nend;\n")


@pytest.mark.parametrize("taxa,rows,symbols", [
    (["a"], [[0, 1]], DNA),                # too few names
    (["a", "b"], [[0, -1]], DNA),          # a state not set
    (["a", "b"], [[0, 5]], DNA),           # a code without a symbol
])
def test_nexus_file_refusals_write_nothing(tmp_path, taxa, rows, symbols):
    d = store(rows)
    f = tmp_path / "bad.nex"
    with pytest.raises(Exception):
        d.saveToNexusFile(str(f), taxa, "dna", symbols)
    assert not f.exists()


def read_back(path):
    r = _Tovask.NexusReaderBase(-1)
    r.readFile(path)
    m = _Tovask.getLastNexusDiscreteMatrix(r, False)
    mat = m.getMatrix(0)
    return r, m, np.array([mat.getRow(i) for i in range(mat.getNTax())], dtype=np.int8)


def test_nexus_file_reads_back_with_the_same_patterns(tmp_path):
    rng = np.random.default_rng(11)
    rows = rng.integers(0, 4, size=(40, 6))
    rows[10:20] = rows[0]  # repeated sites
    d = store(rows.tolist())
    f = tmp_path / "sim.nex"
    names = ["t%d" % i for i in range(6)]
    d.saveToNexusFile(str(f), names, "dna", DNA)
    r, _, matrix = read_back(str(f))
    assert r.getTaxLabels() == tuple(names)
    cols, counts = np.unique(matrix.T, axis=0, return_counts=True)
    assert tuple("".join(DNA[c] for c in col) for col in cols) == d.getPatterns(DNA)
    assert d.patternTable(DNA).split("\n")[1:] == ["%10.1f  %s" % (n, "".join(DNA[c] for c in col))
                                                   for col, n in zip(cols, counts)]


@pytest.mark.parametrize("write", [
    lambda d, f: d.saveToNexusFile(f, ["a", "b"], "dna", DNA),
    lambda d, f: d.appendCountsToFile(f, False),
], ids=["saveToNexusFile", "appendCountsToFile"])
@pytest.mark.parametrize("where", ["directory", "missing directory", "empty path"])
def test_unwritable_output_files_raise(tmp_path, write, where):
    # Output the caller asked for is never dropped in silence.
    path = {"directory": str(tmp_path), "missing directory": str(tmp_path / "no" / "such" / "f.txt"),
            "empty path": ""}[where]
    with pytest.raises(Exception, match="could not write the file"):
        write(store([[0, 1]]), path)


@pytest.mark.parametrize("names", [
    ["", "c"],             # empty
    ["a\tb", "c\nd"],     # blanks other than a space
    ["t-1", "b+c"],        # characters a reader takes for punctuation
    ["(a)", "x[1],y;"],
    ["it's", '"q"'],
])
def test_nexus_file_quotes_names_a_reader_would_split(tmp_path, names):
    rows = [[0, 1], [2, 3], [1, 1]]
    f = tmp_path / "names.nex"
    store(rows).saveToNexusFile(str(f), names, "dna", DNA)
    _, _, matrix = read_back(str(f))
    assert matrix.T.tolist() == rows
