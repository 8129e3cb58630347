"""Coded matrices: CharSuperMatrix and its Hostrum views, with the states of
every cell checked against dendropy's reading of the same file."""
import gc
import os

import dendropy
import pytest

import _Brastel  # noqa: F401  (vector conversions)
import _Hostrum
import _Tovask

DATA = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "data")

# NCL's datatype codes
STANDARD, DNA, PROTEIN = 1, 2, 5


def path(name):
    return os.path.join(DATA, name)


def super_matrix(name, gaps_to_missing=False):
    r = _Tovask.NexusReaderBase(-1)
    r.readFile(path(name))
    return r, _Tovask.getLastNexusDiscreteMatrix(r, gaps_to_missing)


def decoded_rows(m):
    """Every cell as the set of its state symbols ('-' for a gap), read through
    the state list: code c has stateList[pos] states after pos = stateListPos[c]."""
    symbols = m.getSymbolsList()
    states, positions = m.getStateList(), m.getStateListPos()

    def cell(code):
        if code < 0:
            return frozenset("-")
        pos = positions[code]
        return frozenset("-" if s < 0 else symbols[s] for s in states[pos + 1:pos + 1 + states[pos]])

    return [[cell(c) for c in m.getRow(i)] for i in range(m.getNTax())]


def dendropy_rows(name, kind):
    cm = kind.get(path=path(name), schema="nexus")
    return [[frozenset(s.symbol for s in c.fundamental_states) for c in cm[t]] for t in cm.taxon_namespace]


@pytest.mark.parametrize("name, kind, datatype, nstates", [
    ("dna_simple.nex", dendropy.DnaCharacterMatrix, DNA, 4),
    ("dna_interleaved.nex", dendropy.DnaCharacterMatrix, DNA, 4),
    ("protein.nex", dendropy.ProteinCharacterMatrix, PROTEIN, 21),
    ("standard.nex", dendropy.StandardCharacterMatrix, STANDARD, 3),
    ("weights_excluded.nex", dendropy.DnaCharacterMatrix, DNA, 4),
    ("data_and_trees.nex", dendropy.DnaCharacterMatrix, DNA, 4),
])
def test_states_match_dendropy(name, kind, datatype, nstates):
    reader, sm = super_matrix(name)
    assert sm.getNumMatrices() == 1
    m = sm.getMatrix(0)
    expected = dendropy_rows(name, kind)
    assert m.getDatatype() == datatype
    assert m.getNStates() == nstates
    assert m.getNTax() == len(expected) == len(reader.getTaxLabels())
    assert m.getNChar() == len(expected[0]) == reader.getNChar()
    assert decoded_rows(m) == expected


def test_dna_codes_gaps_and_missing():
    _, sm = super_matrix("dna_simple.nex")
    m = sm.getMatrix(0)
    assert m.getRow(0) == (0, 1, 2, 3, 0, 1, 2, 3, 0, 1)
    row_b = m.getRow(1)
    assert row_b[8] == -1                      # gap
    assert row_b[4] >= 10                      # R: an ambiguity code
    assert m.getRow(2)[3] == m.getNStates()    # ? is coded as the number of states
    _, sm = super_matrix("dna_simple.nex", gaps_to_missing=True)
    assert sm.getMatrix(0).getRow(1)[8] == 4


def test_polymorphism_and_uncertainty_in_standard_data():
    _, sm = super_matrix("standard.nex")
    rows = decoded_rows(sm.getMatrix(0))
    assert rows[1][1] == frozenset("01")       # (01)
    assert rows[2][1] == frozenset("12")       # {12}
    assert rows[1][3] == frozenset("-")


def test_mixed_block_gives_one_matrix_per_datatype_in_order():
    _, sm = super_matrix("mixed.nex")
    assert sm.getNumMatrices() == 2
    dna, std = sm.getMatrix(0), sm.getMatrix(1)
    assert (dna.getDatatype(), dna.getNChar(), dna.getNTax()) == (DNA, 10, 3)
    assert (std.getDatatype(), std.getNChar(), std.getNTax()) == (STANDARD, 5, 3)
    assert ["".join(min(c) for c in row) for row in decoded_rows(dna)][0] == "ACGTACGTAC"
    # NCL gives the standard part of a mixed block the digits as its states
    assert std.getNStates() == 10
    assert decoded_rows(std)[1][2] == frozenset("-0123456789")  # ?
    assert ["".join(min(c) for c in row) for row in decoded_rows(std)] == ["01010", "11-00", "00110"]

    _, sm = super_matrix("mixed_standard_first.nex")
    assert [sm.getMatrix(i).getDatatype() for i in range(2)] == [STANDARD, DNA]
    assert [sm.getMatrix(i).getNChar() for i in range(2)] == [3, 4]


@pytest.mark.parametrize("name, ints, floats, excluded", [
    ("weights_excluded.nex", (2, 1, 2, 1, 1, 1), (), (1, 4)),
    ("weights_real.nex", (), (0.5, 1.25, 0.5, 1.25, 1.25, 1.25), (5,)),
    ("dna_simple.nex", (), (), ()),
])
def test_weights_and_excluded_characters(name, ints, floats, excluded):
    _, sm = super_matrix(name)
    m = sm.getMatrix(0)
    assert m.getIntWeights() == ints
    assert m.getFloatWeights() == floats
    assert m.getExcludedIndices() == excluded
    assert m.getNChar() == (10 if name == "dna_simple.nex" else 6)  # excluded characters stay in


def test_results_are_tuples_of_python_numbers():
    _, sm = super_matrix("weights_excluded.nex")
    m = sm.getMatrix(0)
    for result in (m.getRow(0), m.getStateList(), m.getStateListPos(), m.getIntWeights(), m.getExcludedIndices()):
        assert type(result) is tuple and all(type(x) is int for x in result)
    assert type(m.getSymbolsList()) is str


@pytest.mark.parametrize("gaps_to_missing", [False, True])
@pytest.mark.parametrize("name", ["taxa_only.nex", "trees_translate.nex", "continuous.nex"])
def test_no_discrete_characters_block_gives_none(name, gaps_to_missing):
    # A continuous block is read, but has no coded matrix (NCL's would crash on it).
    r, sm = super_matrix(name, gaps_to_missing)
    assert sm is None
    assert r.getNChar() == (2 if name == "continuous.nex" else 0)


@pytest.mark.parametrize("bad", [1, 2, 100, 2**32 - 1])
def test_bad_matrix_index_is_index_error(bad):
    _, sm = super_matrix("dna_simple.nex")
    with pytest.raises(IndexError):
        sm.getMatrix(bad)


@pytest.mark.parametrize("bad", [4, 5, 2**31, 2**32 - 1])
def test_bad_row_index_is_index_error(bad):
    _, sm = super_matrix("dna_simple.nex")
    m = sm.getMatrix(0)
    assert len(m.getRow(3)) == 10
    with pytest.raises(IndexError):
        m.getRow(bad)


@pytest.mark.parametrize("bad", [-1, 2**32, 1.5, "0", None])
def test_row_index_of_wrong_kind_is_refused(bad):
    _, sm = super_matrix("dna_simple.nex")
    with pytest.raises((OverflowError, TypeError)):
        sm.getMatrix(0).getRow(bad)


def test_view_keeps_super_matrix_alive_after_reader_is_gone():
    reader, sm = super_matrix("mixed.nex")
    first = sm.getMatrix(0)
    again = sm.getMatrix(0)
    assert first.getRow(2) == again.getRow(2)
    del sm, reader
    gc.collect()
    reader = _Tovask.NexusReaderBase(-1)      # reuse the memory a little
    reader.readFile(path("protein.nex"))
    assert first.getNChar() == 10 and again.getNChar() == 10
    assert first.getRow(2) == (3, 1, 2, 3, 0, 1, -1, 3, 0, 1)


def test_hostrum_has_no_constructor():
    with pytest.raises(Exception):
        _Hostrum.Hostrum()
    with pytest.raises(Exception):
        _Tovask.CharSuperMatrix()
