"""The NEXUS reader: file paths, taxon labels, trees and file errors, each
checked against dendropy's own reading of the same fixture."""
import os
import shutil

import dendropy
import pytest

import _Brastel  # noqa: F401  (vector conversions)
import _Hostrum  # noqa: F401  (matrix views)
import _Tovask

DATA = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "data")
ALL_BLOCKS = -1


def path(name):
    return os.path.join(DATA, name)


def read(name, blocks=ALL_BLOCKS):
    r = _Tovask.NexusReaderBase(blocks)
    r.readFile(path(name))
    return r


def dendropy_labels(name):
    ds = dendropy.DataSet.get(path=path(name), schema="nexus")
    return tuple(t.label for t in ds.taxon_namespaces[-1])


def labelled_newick(desc, labels):
    """NCL's processed Newick names taxa by one-based number; put the labels back."""
    tree = dendropy.Tree.get(data=desc.getNewick() + ";", schema="newick",
                             suppress_internal_node_taxa=True)
    for leaf in tree.leaf_node_iter():
        leaf.taxon.label = labels[int(leaf.taxon.label) - 1]
    return tree.as_string(schema="newick", suppress_rooting=True).strip()


@pytest.mark.parametrize("name", [
    "dna_simple.nex", "dna_interleaved.nex", "protein.nex", "standard.nex",
    "mixed.nex", "weights_excluded.nex", "trees_translate.nex", "data_and_trees.nex",
    "taxa_only.nex",
])
def test_taxon_labels_and_nchar_match_dendropy(name):
    r = read(name)
    if name == "mixed.nex":  # dendropy reads no mixed datatype
        assert r.getTaxLabels() == ("x1", "x2", "x3")
        assert r.getNChar() == 15
        return
    assert r.getTaxLabels() == dendropy_labels(name)
    ds = dendropy.DataSet.get(path=path(name), schema="nexus")
    expected = ds.char_matrices[0].max_sequence_size if ds.char_matrices else 0
    assert r.getNChar() == expected


GOOD = ["dna_simple.nex", "dna_interleaved.nex", "protein.nex", "standard.nex", "mixed.nex",
        "mixed_standard_first.nex", "weights_excluded.nex", "weights_real.nex", "trees_translate.nex",
        "data_and_trees.nex", "two_taxa_blocks.nex", "two_characters_blocks.nex", "taxa_only.nex",
        "no_taxa.nex", "bad_not_nexus.nex"]
BAD = ["bad_matrix_short.nex", "bad_symbol.nex", "bad_unterminated.nex", "bad_tree.nex", "bad_latin1.nex"]


def test_reading_prints_nothing(capfd):
    for name in GOOD:
        read(name)
    for name in BAD:
        with pytest.raises(Exception):
            read(name)
    out, err = capfd.readouterr()
    assert out == "" and err == ""


def test_trees_in_file_order_with_rooting_and_translation():
    r = read("trees_translate.nex")
    trees = list(r.getTrees())
    assert r.getTrees().size() == 3
    assert [t.getName() for t in trees] == ["rooted1", "unrooted1", "plain"]
    # [&R] and [&U] as written; NCL counts a tree without either as rooted.
    assert [t.isRooted() for t in trees] == [True, False, True]

    labels = r.getTaxLabels()
    ns = dendropy.TaxonNamespace()
    ours = [dendropy.Tree.get(data=labelled_newick(t, labels) + ";", schema="newick", taxon_namespace=ns)
            for t in trees]
    theirs = [t for tl in dendropy.DataSet.get(path=path("trees_translate.nex"), schema="nexus",
                                               taxon_namespace=ns).tree_lists for t in tl]
    assert len(theirs) == 3
    for a, b in zip(ours, theirs):
        a.is_rooted = b.is_rooted = False
        a.encode_bipartitions()
        b.encode_bipartitions()
        assert dendropy.calculate.treecompare.symmetric_difference(a, b) == 0
        if b.label != "plain":
            assert dendropy.calculate.treecompare.euclidean_distance(a, b) == pytest.approx(0.0)


def test_tree_description_copy_and_iteration():
    r = read("data_and_trees.nex")
    descs = list(r.getTrees())
    assert len(descs) == 2
    copy = _Tovask.FullTreeDescription(descs[0])
    assert (copy.getName(), copy.getNewick(), copy.isRooted()) == \
        (descs[0].getName(), descs[0].getNewick(), descs[0].isRooted())
    assert descs[0].getNewick() == "((1:0.1,2:0.2):0.3,3:0.4,4:0.5)"
    # getTrees hands out a copy: the reader's list is not changed through it
    assert r.getTrees().size() == 2


@pytest.mark.parametrize("name", ["trees_translate.nex", "data_and_trees.nex"])
def test_tree_descriptions_build_trees_matching_dendropy(name):
    import _Gaverin
    r = read(name)
    labels = r.getTaxLabels()
    ns = dendropy.TaxonNamespace()
    theirs = [t for tl in dendropy.DataSet.get(path=path(name), schema="nexus", taxon_namespace=ns).tree_lists
              for t in tl]
    assert len(theirs) == r.getTrees().size()
    for desc, expected in zip(r.getTrees(), theirs):
        tree = _Gaverin.TreeBase()
        tree.buildFromString(desc.getNewick(), False)  # NCL numbers taxa from 1
        assert tree.getNObservables() == len(labels)
        tree.rectifyNames(labels)
        ours = dendropy.Tree.get(data=tree.makeNewick(8) + ";", schema="newick", taxon_namespace=ns,
                                 suppress_internal_node_taxa=True, rooting="force-unrooted")
        ours.suppress_unifurcations()
        expected.is_rooted = False
        ours.encode_bipartitions()
        expected.encode_bipartitions()
        assert dendropy.calculate.treecompare.symmetric_difference(ours, expected) == 0
        assert tree.hasEdgeLens() == (expected.length() > 0)
        if tree.hasEdgeLens():
            assert tree.edgeLenSum() == pytest.approx(expected.length())


def test_data_block_with_trees_block_reads():
    # DATA implies a TAXA block of its own beside the explicit one.
    r = read("data_and_trees.nex")
    assert r.getTaxLabels() == ("A", "B", "C", "D")
    assert r.getNChar() == 5
    assert r.getTrees().size() == 2
    assert _Tovask.getLastNexusDiscreteMatrix(r, False).getNumMatrices() == 1


def test_second_taxa_block_is_active():
    r = read("two_taxa_blocks.nex")
    assert r.getTaxLabels() == ("p", "q", "r")
    assert r.getTaxLabels() == dendropy_labels("two_taxa_blocks.nex")


def test_last_characters_block_is_active():
    r = read("two_characters_blocks.nex")
    assert r.getNChar() == 2
    m = _Tovask.getLastNexusDiscreteMatrix(r, False).getMatrix(0)
    assert (m.getNChar(), m.getRow(0), m.getRow(1)) == (2, (0, 1), (1, 1))


def test_blocks_argument_limits_what_is_read():
    taxa_only = 0x01
    r = read("dna_simple.nex", blocks=taxa_only)
    assert r.getTaxLabels() == ("A", "B", "C", "D")
    assert r.getNChar() == 0
    assert _Tovask.getLastNexusDiscreteMatrix(r, False) is None


@pytest.mark.parametrize("blocks", [
    0x108,        # ASSUMPTIONS and NCL's internal bit for unknown blocks
    0x109,        # the same with TAXA
    -1 & ~0x04,   # everything but CHARACTERS
])
def test_assumptions_without_their_characters_block_raise_instead_of_crashing(blocks):
    r = _Tovask.NexusReaderBase(blocks)
    with pytest.raises(Exception, match="must precede an ASSUMPTIONS block") as info:
        r.readFile(path("weights_excluded.nex"))
    assert type(info.value) is Exception
    assert r.getTaxLabels() == () and r.getNChar() == 0
    assert _Tovask.getLastNexusDiscreteMatrix(r, False) is None


@pytest.mark.parametrize("name", ["no_taxa.nex", "bad_not_nexus.nex"])
def test_file_without_taxa_block_is_no_error(name):
    r = read(name)
    assert r.getTaxLabels() == ()
    assert r.getNChar() == 0
    assert r.getErrorMessage() == ""
    assert _Tovask.getLastNexusDiscreteMatrix(r, False) is None


def test_tree_list_replaced_by_next_file_and_kept_by_clear():
    r = read("trees_translate.nex")
    assert r.getTrees().size() == 3
    r.readFile(path("trees_translate.nex"))  # identical TAXA block: readable again
    assert r.getTrees().size() == 3          # replaced, not appended
    r.clear()
    assert r.getTrees().size() == 3          # clear keeps the trees
    assert r.getTaxLabels() == ()
    r.readFile(path("no_taxa.nex"))
    assert r.getTrees().size() == 3          # no TAXA block: list untouched
    r.readFile(path("data_and_trees.nex"))
    assert [t.getName() for t in r.getTrees()] == ["t1", "t2"]
    r.readFile(path("taxa_only.nex"))       # a TAXA block and no trees
    assert r.getTrees().size() == 0


def test_missing_file_message_uses_normalised_path():
    r = _Tovask.NexusReaderBase(ALL_BLOCKS)
    given = DATA + "//./nowhere/../missing.nex"
    expected = "The file '%s' does not exist." % os.path.join(DATA, "missing.nex")
    with pytest.raises(Exception) as info:
        r.readFile(given)
    assert type(info.value) is Exception
    assert str(info.value) == expected
    assert r.getErrorMessage() == expected


def test_directory_is_refused():
    r = _Tovask.NexusReaderBase(ALL_BLOCKS)
    with pytest.raises(Exception) as info:
        r.readFile(DATA + "/")
    assert str(info.value) == "'%s' is a directory, not a file." % DATA
    assert r.getErrorMessage() == str(info.value)


@pytest.mark.parametrize("given, message", [
    (path("missing.nex"), "The file '%s' does not exist." % path("missing.nex")),
    (DATA + "/", "'%s' is a directory, not a file." % DATA),
    ("/dev/zero", "'/dev/zero' is not a regular file."),
    (path("dna_simple.nex") + "\0x", "A file path may not contain a NUL character."),
], ids=["missing", "directory", "device", "nul"])
def test_file_error_leaves_nothing_of_the_earlier_file(given, message):
    # The earlier file's taxa, matrix and trees stayed readable as if they came
    # from the file that could not be read.
    r = read("data_and_trees.nex")
    with pytest.raises(Exception) as info:
        r.readFile(given)
    assert str(info.value) == message and r.getErrorMessage() == message
    assert r.getTaxLabels() == ()
    assert r.getNChar() == 0
    assert r.getTrees().size() == 0
    assert _Tovask.getLastNexusDiscreteMatrix(r, False) is None
    r.readFile(path("trees_translate.nex"))
    assert r.getTaxLabels()[0] == "alpha"
    assert r.getTrees().size() == 3
    assert r.getErrorMessage() == ""


def test_relative_paths_are_normalised(tmp_path, monkeypatch):
    sub = tmp_path / "a" / "b"
    sub.mkdir(parents=True)
    shutil.copy(path("taxa_only.nex"), tmp_path / "a" / "t.nex")
    monkeypatch.chdir(sub)
    for given in ["../t.nex", ".//..//./t.nex", "../b/../t.nex"]:
        r = _Tovask.NexusReaderBase(ALL_BLOCKS)
        r.readFile(given)
        assert r.getTaxLabels() == ("a", "b", "c")
    r = _Tovask.NexusReaderBase(ALL_BLOCKS)
    with pytest.raises(Exception, match=r"^The file '\.\./\.\./x' does not exist\.$"):
        r.readFile("../../x")
    with pytest.raises(Exception, match=r"^'\.' is a directory, not a file\.$"):
        r.readFile("./")


@pytest.mark.parametrize("name, words", [
    ("bad_matrix_short.nex", "character 4 for taxon 2"),
    ("bad_symbol.nex", 'Invalid state specified "J"'),
    ("bad_unterminated.nex", "end-of-file"),
    ("bad_tree.nex", '"Z"'),
    ("bad_latin1.nex", 'Invalid state specified "\ufffd"'),  # not UTF-8: decoded with replacement
])
def test_malformed_files_raise_with_message_and_position(name, words):
    r = _Tovask.NexusReaderBase(ALL_BLOCKS)
    with pytest.raises(Exception) as info:
        r.readFile(path(name))
    assert type(info.value) is Exception
    assert words in str(info.value)
    assert "(line " in str(info.value)
    assert r.getErrorMessage() == ""  # content errors are NCL's, not file errors


@pytest.mark.parametrize("name", ["bad_matrix_short.nex", "bad_tree.nex", "bad_symbol.nex"])
def test_failed_read_leaves_nothing_half_read(name):
    r = read("dna_simple.nex")
    with pytest.raises(Exception):
        r.readFile(path(name))
    assert r.getTaxLabels() == ()
    assert r.getNChar() == 0
    assert r.getTrees().size() == 0
    assert _Tovask.getLastNexusDiscreteMatrix(r, False) is None
    # and the reader is usable again without clearing it
    r.readFile(path("data_and_trees.nex"))
    assert r.getTaxLabels() == ("A", "B", "C", "D")
    assert r.getTrees().size() == 2
    assert _Tovask.getLastNexusDiscreteMatrix(r, False).getMatrix(0).getNTax() == 4


def test_reader_passes_as_shared_pointer_and_survives_many_reads():
    r = _Tovask.NexusReaderBase(ALL_BLOCKS)
    for _ in range(50):
        r.readFile(path("data_and_trees.nex"))
        assert _Tovask.getLastNexusDiscreteMatrix(r, True) is not None
        r.clear()


def test_paths_that_are_not_regular_files_are_refused_without_blocking(tmp_path):
    fifo = str(tmp_path / "pipe.nex")
    os.mkfifo(fifo)  # opening it would wait for a writer for ever
    r = _Tovask.NexusReaderBase(ALL_BLOCKS)
    for given in (fifo, "/dev/zero"):  # /dev/zero would be read for ever
        with pytest.raises(Exception) as info:
            r.readFile(given)
        assert str(info.value) == "'%s' is not a regular file." % given
        assert r.getErrorMessage() == str(info.value)
    # A read error (offset 0 of a process's memory is never mapped) is a file error too.
    with pytest.raises(Exception, match="^The file '/proc/self/mem' could not be read: ") as info:
        r.readFile("/proc/self/mem")
    assert type(info.value) is Exception and r.getErrorMessage() == str(info.value)
    # A NUL would make the C library open a different, shorter path.
    with pytest.raises(Exception, match="may not contain a NUL character"):
        r.readFile(path("dna_simple.nex") + "\0.bak")


def test_skipped_blocks_print_nothing(capfd):
    r = read("data_and_trees.nex", blocks=0x01)  # TAXA only: DATA and TREES are skipped
    assert r.getTaxLabels() == ("A", "B", "C", "D")
    assert capfd.readouterr() == ("", "")
