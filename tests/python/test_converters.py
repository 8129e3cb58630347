"""The vector conversions of _Brastel, exercised through bound methods of the
other modules that take or return vectors."""
import os

import pytest

import _Brastel

DATA = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "data")


def test_brastel_defines_no_class_or_function():
    public = [n for n in dir(_Brastel) if not n.startswith("__")]
    assert public == []


# --- from Python: std::vector<double> and std::vector<unsigned> --------------

@pytest.fixture
def proportions():
    import _Kindrel
    return _Kindrel.SubsetProportionsBase()


def generator(values):
    return (v for v in values)


@pytest.mark.parametrize("make", [list, tuple, generator, iter], ids=["list", "tuple", "generator", "iterator"])
def test_iterables_become_vectors_of_double(proportions, make):
    proportions.setSubsetProportions(make([0.125, 0.375, 0.5]))
    result = proportions.getSubsetProportions()
    assert type(result) is tuple
    assert result == (0.125, 0.375, 0.5)
    assert all(type(x) is float for x in result)


def test_range_and_ints_are_accepted_as_doubles(proportions):
    proportions.setSubsetProportions(range(1, 4))
    assert proportions.getSubsetProportions() == (1.0, 2.0, 3.0)
    proportions.setSubsetProportions([1, 2.5, True])
    assert proportions.getSubsetProportions() == (1.0, 2.5, 1.0)


def test_doubles_pass_unchanged(proportions):
    values = [1e-300, 0.1, 1.0 / 3.0, 2.0 ** 60, float("inf")]
    proportions.setSubsetProportions(values)
    assert proportions.getSubsetProportions() == tuple(values)


def test_numpy_arrays(proportions):
    import numpy
    proportions.setSubsetProportions(numpy.array([0.25, 0.75]))
    assert proportions.getSubsetProportions() == (0.25, 0.75)
    # numpy's integers are not Python ints: refused with a message, element by element
    with pytest.raises(TypeError, match="numpy.int64"):
        proportions.setSubsetProportionsFromNumSites(numpy.array([1, 3], dtype=numpy.int64))


def test_empty_sequence_gives_empty_vector(proportions):
    proportions.setSubsetProportions([0.5, 0.5])
    proportions.setSubsetProportions([])
    assert proportions.getSubsetProportions() == ()


@pytest.mark.parametrize("bad", [{0.5, 0.5}, {0.5: 1}, 0.5, None, object()],
                         ids=["set", "dict", "float", "None", "object"])
def test_non_sequences_are_not_matched(proportions, bad):
    with pytest.raises(TypeError, match="did not match C\\+\\+ signature"):
        proportions.setSubsetProportions(bad)


@pytest.mark.parametrize("bad", [[0.5, "x"], ("a",), [None], [[0.5]]])
def test_bad_element_raises_type_error(proportions, bad):
    proportions.setSubsetProportions([0.25, 0.75])
    with pytest.raises(TypeError, match="cannot be converted"):
        proportions.setSubsetProportions(bad)
    assert proportions.getSubsetProportions() == (0.25, 0.75)  # the call was not made


def test_error_raised_while_iterating_propagates(proportions):
    def failing():
        yield 0.5
        raise ValueError("from the generator")
    with pytest.raises(ValueError, match="from the generator"):
        proportions.setSubsetProportions(failing())


def test_string_is_a_sequence_of_one_character_strings(proportions):
    # a str passes the sequence check; its items are not numbers
    with pytest.raises(TypeError, match="element of type 'str'"):
        proportions.setSubsetProportions("abc")


def test_unsigned_vector_takes_the_full_range(proportions):
    proportions.setSubsetProportionsFromNumSites([4294967295, 4294967295])
    assert proportions.getSubsetProportions() == (0.5, 0.5)
    proportions.setSubsetProportionsFromNumSites(range(1, 4))
    assert proportions.getSubsetProportions() == pytest.approx((1 / 6, 2 / 6, 3 / 6))


@pytest.mark.parametrize("bad", [[-1], [2 ** 32], [1.5]])
def test_unsigned_out_of_range_or_float_is_refused(proportions, bad):
    with pytest.raises((OverflowError, TypeError)):
        proportions.setSubsetProportionsFromNumSites(bad)


# --- to Python: signed char, int, unsigned, double, string -------------------

@pytest.fixture
def matrix_and_reader():
    import _Hostrum  # noqa: F401
    import _Tovask
    r = _Tovask.NexusReaderBase(-1)
    r.readFile(os.path.join(DATA, "weights_excluded.nex"))
    return _Tovask.getLastNexusDiscreteMatrix(r, False).getMatrix(0), r


def test_vectors_come_back_as_tuples(matrix_and_reader):
    m, reader = matrix_and_reader
    labels = reader.getTaxLabels()                  # std::vector<std::string>
    assert labels == ("w1", "w2", "w3") and all(type(s) is str for s in labels)
    row = m.getRow(2)                               # std::vector<signed char>
    assert row == (0, 2, 2, 3, 0, 1)
    assert min(m.getStateList()) == -1              # signed: a gap state is -1, not 255
    assert m.getIntWeights() == (2, 1, 2, 1, 1, 1)  # std::vector<int>
    assert m.getExcludedIndices() == (1, 4)         # std::vector<unsigned>
    assert m.getFloatWeights() == ()                # empty std::vector<double>
    for t in (row, m.getStateList(), m.getStateListPos(), m.getIntWeights(), m.getExcludedIndices()):
        assert type(t) is tuple and all(type(x) is int for x in t)


# --- strings, unsigned and doubles through the tree module ------------------

@pytest.fixture
def gaverin():
    import _Gaverin
    return _Gaverin


def test_split_round_trips_unsigned_vectors(gaverin):
    s = gaverin.SplitBase()
    s.setNTaxa(40)
    s.setBits(generator([0, 5, 39]))
    assert s.getOnList() == (0, 5, 39)
    assert s.getOffList() == tuple(i for i in range(40) if i not in (0, 5, 39))
    s.setExcluded((1, 2))
    assert s.getExcludedList() == (1, 2)
    with pytest.raises(TypeError):
        s.setBits({1, 2})


@pytest.mark.parametrize("names", ["abc", ["a", "b", "c"], ("a", "b", "c"), iter("abc")],
                         ids=["str", "list", "tuple", "iterator"])
def test_string_vectors_from_python(gaverin, names):
    t = gaverin.TreeBase()
    t.buildFromString("(0,1,2)", True)
    t.rectifyNames(names)          # a str gives its one-character strings
    assert t.makeNewick(5) == "(a,b,c)"


def test_strings_keep_embedded_nul(gaverin):
    t = gaverin.TreeBase()
    t.buildFromString("(0,1,2)", True)
    t.rectifyNames(["a\0x", "b", "c"])
    names = []
    nd = t.getFirstPreorder()
    while nd is not None:
        names.append(nd.getNodeName())
        nd = nd.getNextPreorder()
    assert "a\0x" in names


def test_double_vector_round_trip_through_a_tree(gaverin):
    t = gaverin.TreeBase()
    t.buildFromString("(0:1,1:2,(2:3,3:4):5)", True)
    assert t.edgeLens() == (1.0, 2.0, 5.0, 3.0, 4.0)
    t.replaceEdgeLens(x / 8 for x in range(1, 6))
    assert t.edgeLens() == (0.125, 0.25, 0.375, 0.5, 0.625)
    with pytest.raises(TypeError, match="cannot be converted"):
        t.replaceEdgeLens([1.0, 2.0, "x", 4.0, 5.0])
    assert t.edgeLens() == (0.125, 0.25, 0.375, 0.5, 0.625)
