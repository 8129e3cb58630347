"""Site patterns of the tree likelihood, checked against a compression done
here with numpy (unique columns, which numpy sorts as signed bytes, as the
likelihood orders its patterns)."""
import os
import re

import numpy as np
import pytest

import _Brastel  # noqa: F401  (vector conversions)
import _Hostrum  # noqa: F401  (matrix views)
import _Kindrel  # noqa: F401
import _Gaverin  # noqa: F401
import _Tovask
import _Sorvanta

DATA = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "data")
NONE = 0xFFFFFFFF


def partition_model(*models):
    pm = _Sorvanta.PartitionModelBase()
    for m in models:
        pm.addModel(m)
    return pm


def jc_likelihood(nsubsets=1):
    return _Sorvanta.TreeLikelihoodBase(partition_model(*[_Sorvanta.JCModelBase() for _ in range(nsubsets)]))


def read(name):
    r = _Tovask.NexusReaderBase(-1)
    r.readFile(os.path.join(DATA, name) if not os.path.isabs(name) else name)
    m = _Tovask.getLastNexusDiscreteMatrix(r, False)
    mat = m.getMatrix(0)
    rows = np.array([mat.getRow(i) for i in range(mat.getNTax())], dtype=np.int8)
    return m, mat, rows


def weights_of(mat):
    n = mat.getNChar()
    w = np.ones(n)
    if mat.getIntWeights():
        w = np.array(mat.getIntWeights(), dtype=float)
    elif mat.getFloatWeights():
        w = np.array(mat.getFloatWeights(), dtype=float)
    w[list(mat.getExcludedIndices())] = 0.0
    return w


def reference(rows, partition, nstates, weights):
    """(pattern counts, site -> pattern, all-missing sites) by numpy."""
    ntax, nchar = rows.shape
    subset = np.zeros(nchar, dtype=np.int8) if partition is None else np.array(partition, dtype=np.int8)
    codes = rows.copy()
    if partition is not None:  # with a partition vector, gaps and ambiguities are missing
        codes[(codes < 0) | (codes >= nstates)] = nstates
    missing = np.all(codes == nstates, axis=0)
    keep = (weights > 0) & ~missing
    cols = np.vstack([subset, codes]).T  # one row per site: subset, then the codes
    uniq, inverse = np.unique(cols[keep], axis=0, return_inverse=True)
    counts = np.bincount(inverse.ravel(), weights=weights[keep], minlength=len(uniq))
    site_to_pattern = np.full(nchar, NONE, dtype=np.int64)
    site_to_pattern[np.flatnonzero(keep)] = inverse.ravel()
    all_missing = np.flatnonzero(missing & (weights > 0))
    return tuple(counts), tuple(int(x) for x in site_to_pattern), tuple(int(x) for x in all_missing), uniq


CASES = [
    ("likedata_dna.nex", None, 1),
    ("likedata_dna.nex", [i % 3 for i in range(16)], 3),
    ("likedata_dna.nex", [0] * 8 + [1] * 8, 2),
    ("likedata_dna.nex", [0] * 16, 1),
    ("dna_simple.nex", None, 1),
    ("likedata_weights.nex", None, 1),
    ("weights_excluded.nex", [0, 1, 0, 1, 0, 1], 2),
]


@pytest.mark.parametrize("name,partition,nsubsets", CASES)
def test_compression_matches_numpy(name, partition, nsubsets):
    m, mat, rows = read(name)
    tl = jc_likelihood(nsubsets)
    tl.copyDataFromDiscreteMatrix(m, [] if partition is None else partition)
    weights = weights_of(mat)
    counts, site_to_pattern, all_missing, uniq = reference(rows, partition, 4, weights)
    assert tl.getPatternCounts() == counts
    assert tl.getCharIndexToPatternIndex() == site_to_pattern
    assert tl.getListOfAllMissingSites() == all_missing
    assert tl.getNPatterns() == len(uniq)
    # Counts add up to the weighted number of sites that are in a pattern.
    kept = [i for i, p in enumerate(site_to_pattern) if p != NONE]
    assert sum(counts) == pytest.approx(weights[kept].sum())
    assert tl.sumPatternCounts() == int(weights[kept].sum())
    # The listing shows every pattern with its subset and count, in order.
    lines = tl.listPatterns(True).split("\n")[:len(uniq)]
    for j, (line, col) in enumerate(zip(lines, uniq)):
        fields = line.split()
        assert int(fields[0]) == j and int(fields[1]) == col[0]
        assert float(fields[2]) == pytest.approx(counts[j], abs=0.05)
        assert [int(x) for x in fields[3:]] == [int(x) for x in col[1:]]


def test_listing_totals_and_per_site_table(tmp_path):
    m, mat, rows = read("likedata_dna.nex")
    tl = jc_likelihood(2)
    part = [0] * 8 + [1] * 8
    tl.copyDataFromDiscreteMatrix(m, part)
    listing = tl.listPatterns(False)
    head, totals = listing.split("\nTotals for each subset of the partition:\n")
    per_subset = [sum(1 for ln in head.splitlines() if ln.split()[1] == str(s)) for s in (0, 1)]
    site_to_pattern = tl.getCharIndexToPatternIndex()
    sites = [sum(1 for i in range(16) if site_to_pattern[i] != NONE and part[i] == s) for s in (0, 1)]
    assert totals == "\n%12s %12s %12s" % ("subset", "patterns", "sites") + "".join(
        "\n%12d %12d %12d" % (s, per_subset[s], sites[s]) for s in (0, 1))
    # With a partition, ambiguities and gaps are missing: every text is a letter or "?".
    assert set("".join(ln.split(None, 3)[3] for ln in head.splitlines())) <= set("ACGT?")

    f = tmp_path / "sites.txt"
    tl.debugUncompressedDataInfo(str(f))
    lines = f.read_text().split("\n")
    assert lines[0] == "index\tsubset\tpattern" and lines[-1] == ""
    body = [ln.split("\t") for ln in lines[1:-1]]
    assert [int(b[0]) for b in body] == list(range(16))
    for i, (idx, subset, text) in enumerate(body):
        if site_to_pattern[i] == NONE:
            assert (subset, text) == ("4294967295", "")
        else:
            assert int(subset) == part[i] and len(text) == 5
    tl.debugUncompressedDataInfo(str(tmp_path / "no" / "such" / "file"))  # nothing, no error


def test_ambiguity_text_in_a_single_subset():
    m, mat, rows = read("likedata_tip.nex")
    tl = jc_likelihood(1)
    tl.copyDataFromDiscreteMatrix(m, [])
    assert tl.listPatterns(False).split("\n")[:4] == [
        "     0      0    2.0 AA", "     1      0    1.0 ?A",
        "     2      0    1.0 (AG)A", "     3      0    1.0 (AG)C"]


@pytest.mark.parametrize("partition,message", [
    ([0] * 15, "Partition scheme accounts for 15 characters; however, there are 16 characters in the data matrix"),
    ([0] * 15 + [2], "subset"),
])
def test_bad_partitions_are_refused(partition, message):
    m, _, _ = read("likedata_dna.nex")
    tl = jc_likelihood(2)
    with pytest.raises(Exception, match=re.escape(message)) as e:
        tl.copyDataFromDiscreteMatrix(m, partition)
    assert type(e.value) is Exception


def test_none_and_bad_subsets_are_refused():
    tl = jc_likelihood(1)
    with pytest.raises(Exception):
        tl.copyDataFromDiscreteMatrix(None, [])
    with pytest.raises(Exception):
        tl.getRateMeans(1)
    assert tl.getRateMeans(0) == (1.0,)
    assert tl.getRateProbs(0) == (1.0,)


def test_codon_subset():
    m, _, _ = read("likedata_codon.nex")
    tl = _Sorvanta.TreeLikelihoodBase(partition_model(_Sorvanta.CodonModelBase()))
    tl.copyDataFromDiscreteMatrix(m, [])
    assert tl.getPatternCounts() == (1.0, 1.0, 1.0)
    assert tl.getCharIndexToPatternIndex() == (1, 1, 1, 0, 0, 0, 2, 2, 2, NONE, NONE)
    m, _, _ = read("likedata_stop.nex")
    with pytest.raises(Exception, match="Stop codon encountered for taxon 1 at sites 1-3"):
        tl.copyDataFromDiscreteMatrix(m, [])


def sim_store(rows):
    d = _Sorvanta.SimDataBase()
    d.resetPatternLength(rows.shape[1])
    d.resizePatternVect(rows.shape[0])
    for s, row in enumerate(rows.tolist()):
        for t, c in enumerate(row):
            d.setState(t, c)
        d.insertPattern([s], 1.0)
    return d


def test_simulated_data_round_trip(tmp_path):
    rng = np.random.default_rng(5)
    sites = rng.integers(0, 4, size=(60, 5)).astype(np.int8)
    sites[20:40] = sites[0]
    d = sim_store(sites)
    tl = jc_likelihood(1)
    tl.copyDataFromSimData(d)
    counts, site_to_pattern, all_missing, uniq = reference(sites.T, None, 4, np.ones(60))
    assert tl.getPatternCounts() == counts
    assert tl.getCharIndexToPatternIndex() == site_to_pattern
    assert tl.getListOfAllMissingSites() == ()
    # The same data written as NEXUS and read back give the same patterns.
    f = tmp_path / "sim.nex"
    d.saveToNexusFile(str(f), ["t%d" % i for i in range(5)], "dna", ["A", "C", "G", "T"])
    m, _, rows = read(str(f))
    tl2 = jc_likelihood(1)
    tl2.copyDataFromDiscreteMatrix(m, [])
    assert tl2.getPatternCounts() == tl.getPatternCounts()
    assert tl2.getCharIndexToPatternIndex() == tl.getCharIndexToPatternIndex()
    assert tl2.listPatterns(True) == tl.listPatterns(True)
    # And the likelihood's patterns added into a store give the store's counts.
    back = _Sorvanta.SimDataBase()
    tl2.addDataTo(back)
    assert back.getPatterns(["A", "C", "G", "T"]) == d.getPatterns(["A", "C", "G", "T"])
    assert back.getTotalCount() == 60.0
    with pytest.raises(Exception):
        jc_likelihood(2).copyDataFromSimData(d)


@pytest.mark.parametrize("change", ["add a subset", "two-state model", "codon model"])
def test_node_data_are_refused_after_the_model_changed_under_the_data(change):
    # Tip codes made for one model would be misread (or read past) under another.
    m, _, _ = read("likedata_dna.nex")
    pm = partition_model(_Sorvanta.JCModelBase())
    tl = _Sorvanta.TreeLikelihoodBase(pm)
    tl.copyDataFromDiscreteMatrix(m, [])
    if change == "add a subset":
        pm.addModel(_Sorvanta.JCModelBase())
    else:
        tl.replaceModel(partition_model(_Sorvanta.BinaryModelBase() if change == "two-state model"
                                        else _Sorvanta.CodonModelBase()))
    t = _Gaverin.TreeBase()
    t.buildFromString("(0:0.1,1:0.2,(2:0.1,(3:0.1,4:0.3):0.2):0.1)", True)
    for call in (lambda: tl.prepareForLikelihood(t), lambda: tl.addOrphanTip(t, 0, "x")):
        with pytest.raises(Exception, match="copy the data again"):
            call()
    assert t.getFirstPreorder().getTipData() is None
    if change == "codon model":  # data copied again for the new model are accepted
        tl.copyDataFromDiscreteMatrix(read("likedata_codon.nex")[0], [])
        t.buildFromString("(0:0.1,1:0.2,2:0.1)", True)
        tl.prepareForLikelihood(t)
        assert t.getFirstPreorder().getTipData() is not None


@pytest.mark.parametrize("factor", [-1.0, float("nan"), float("inf")])
def test_simulated_counts_that_are_no_counts_are_refused(factor):
    d = sim_store(np.array([[0, 1, 2], [1, 1, 1]], dtype=np.int8))
    d.multBy(factor)
    with pytest.raises(Exception, match="counts must be finite and not negative"):
        jc_likelihood(1).copyDataFromSimData(d)


def test_simulated_sites_beyond_dropped_rows_keep_their_site_entries():
    d = sim_store(np.array([[0, 1, 2], [1, 2, 3], [0, 0, 0]], dtype=np.int8))
    d.resizePatternVect(1)  # the rows go, the stored sites stay
    tl = jc_likelihood(1)
    tl.copyDataFromSimData(d)
    assert tl.getCharIndexToPatternIndex() == (1, 2, 0)
