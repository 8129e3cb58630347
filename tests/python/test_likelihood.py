"""Tree log-likelihoods checked against brute force: the sum over every
assignment of states to the internal nodes of the product of transition
probabilities, with the matrices from scipy.linalg.expm of rate matrices
built here, and discrete-gamma means from scipy.stats."""
import itertools
import math

import numpy as np
import pytest
import scipy.linalg
import scipy.special
import scipy.stats

import _Brastel  # noqa: F401
import _Hostrum  # noqa: F401
import _Kindrel  # noqa: F401
import _Gaverin
import _Tovask
import _Sorvanta

DNA = "ACGT"
IUPAC = {"R": "AG", "Y": "CT", "M": "AC", "K": "GT", "S": "CG", "W": "AT", "N": "ACGT", "?": "ACGT", "-": "ACGT"}
LN_ZERO = -1.7976931348623157e308

# ---- reference rate matrices --------------------------------------------------


def normalised(Q, pi):
    np.fill_diagonal(Q, 0.0)
    np.fill_diagonal(Q, -Q.sum(axis=1))
    return Q / -(pi * np.diag(Q)).sum()


def gtr_q(rates, pi):
    pi = np.asarray(pi, float)
    R = np.zeros((4, 4))
    for (i, j), r in zip(itertools.combinations(range(4), 2), rates):
        R[i, j] = R[j, i] = r
    return normalised(R * pi[None, :], pi)


def hky_q(kappa, pi):
    return gtr_q([1, kappa, 1, 1, kappa, 1], pi)


def binary_q(kappa):
    pi = np.array([1.0 / (kappa + 1.0), kappa / (kappa + 1.0)])
    return normalised(np.array([[0.0, pi[1]], [pi[0], 0.0]]), pi), pi


# Universal code, codons 16a + 4b + c over ACGT, stops dropped.
_AA_TCAG = "FFLLSSSSYY**CC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG"


def codon_table():
    tcag = "TCAG"
    aa = {}
    for i, a in enumerate(tcag):
        for j, b in enumerate(tcag):
            for k, c in enumerate(tcag):
                aa[a + b + c] = _AA_TCAG[16 * i + 4 * j + k]
    codons = [a + b + c for a in DNA for b in DNA for c in DNA if aa[a + b + c] != "*"]
    return codons, aa


CODONS, AMINO = codon_table()


def codon_q(kappa, omega):
    pi = np.full(61, 1.0 / 61)
    R = np.zeros((61, 61))
    transitions = {frozenset("AG"), frozenset("CT")}
    for i, x in enumerate(CODONS):
        for j, y in enumerate(CODONS):
            diff = [p for p in range(3) if x[p] != y[p]]
            if len(diff) != 1:
                continue
            p = diff[0]
            r = kappa if frozenset((x[p], y[p])) in transitions else 1.0
            if AMINO[x] != AMINO[y]:
                r *= omega
            R[i, j] = r
    return normalised(R * pi[None, :], pi), pi


def gamma_means(shape, ncat):
    if ncat == 1:
        return np.array([1.0])
    q = scipy.stats.gamma.ppf(np.arange(1, ncat) / ncat, shape, scale=1.0 / shape)
    upper = np.append(scipy.special.gammainc(shape + 1, q * shape), 1.0)
    lower = np.insert(upper[:-1], 0, 0.0)
    return (upper - lower) * ncat


# ---- building the likelihood ----------------------------------------------------


def read_matrix(tmp_path, rows, datatype="dna", name="d.nex"):
    nchar = len(next(iter(rows.values())))
    fmt = "datatype=dna missing=? gap=-" if datatype == "dna" else 'datatype=standard symbols="01" missing=? gap=-'
    text = "#NEXUS\nbegin taxa; dimensions ntax=%d; taxlabels %s; end;\n" % (len(rows), " ".join(rows))
    text += "begin characters; dimensions nchar=%d; format %s;\nmatrix\n" % (nchar, fmt)
    text += "".join("%s %s\n" % (k, v) for k, v in rows.items()) + ";\nend;\n"
    path = tmp_path / name
    path.write_text(text)
    r = _Tovask.NexusReaderBase(-1)
    r.readFile(str(path))
    return _Tovask.getLastNexusDiscreteMatrix(r, False)


def make_tree(newick):
    t = _Gaverin.TreeBase()
    t.buildFromString(newick, True)
    return t


def likelihood_for(tmp_path, models, rows, newick, partition=(), relrates=None, datatype="dna"):
    pm = _Sorvanta.PartitionModelBase()
    for m in models:
        pm.addModel(m)
    L = _Sorvanta.TreeLikelihoodBase(pm)
    L.copyDataFromDiscreteMatrix(read_matrix(tmp_path, rows, datatype), list(partition))
    if relrates is not None:  # after the copy, which tells the model each subset's size
        pm.setSubsetRelRatesVect(list(relrates))
    tree = make_tree(newick)
    L.prepareForLikelihood(tree)
    return L, tree, pm


def nodes_of(tree):
    out = []
    nd = tree.getFirstPreorder()
    while nd is not None:
        out.append(nd)
        nd = nd.getNextPreorder()
    return out


# ---- brute force -------------------------------------------------------------------


def tree_edges(tree):
    """(internal node ids, tip number by id, edges (parent id, child id, length)),
    rooted at the subroot; the root tip hangs from it by the subroot's length."""
    nodes = nodes_of(tree)
    subroot = nodes[1]
    edges, internal, tipnum = [], [], {}
    # node objects differ between calls; match by walking parents explicitly
    key = {}
    for i, nd in enumerate(nodes):
        key[(nd.getNodeNumber(), nd.isTip())] = i
    for i, nd in enumerate(nodes):
        if i == 0:
            tipnum[i] = nd.getNodeNumber()
            edges.append((1, 0, subroot.getEdgeLen()))
            continue
        if nd.isTip():
            tipnum[i] = nd.getNodeNumber()
        else:
            internal.append(i)
        if i > 1:
            par = nd.getParent()
            edges.append((key[(par.getNodeNumber(), par.isTip())], i, nd.getEdgeLen()))
    return internal, tipnum, edges


def brute_site_likelihood(tree_info, Q, pi, rate_scale, obs_sets):
    """Sum over internal states; obs_sets maps tip number -> allowed states."""
    internal, tipnum, edges = tree_info
    n = len(pi)
    P = {(a, b): scipy.linalg.expm(Q * t * rate_scale) for a, b, t in edges}
    tip_factor = {}
    for a, b, t in edges:
        if b in tipnum:
            allowed = sorted(obs_sets[tipnum[b]])
            tip_factor[b] = P[(a, b)][:, allowed].sum(axis=1)
    total = 0.0
    for states in itertools.product(range(n), repeat=len(internal)):
        s = dict(zip(internal, states))
        prod = pi[s[1]]
        for a, b, t in edges:
            if b in tipnum:
                prod *= tip_factor[b][s[a]]
            else:
                prod *= P[(a, b)][s[a], s[b]]
        total += prod
    return total


def brute_lnl(tree, Q, pi, columns, rate_means=(1.0,), rate_probs=(1.0,), pinv=0.0, relrate=1.0):
    info = tree_edges(tree)
    total = 0.0
    for col in columns:  # col: tip number -> set of states
        like = sum(p * brute_site_likelihood(info, Q, pi, m * relrate, col) for m, p in zip(rate_means, rate_probs))
        const = set(range(len(pi)))
        for v in col.values():
            const &= set(v)
        like = (1.0 - pinv) * like + pinv * sum(pi[x] for x in const)
        total += math.log(like)
    return total


def dna_columns(rows, sites=None, ambiguity_missing=False):
    names = list(rows)
    nchar = len(rows[names[0]])
    cols = []
    for i in range(nchar) if sites is None else sites:
        col = {}
        for t, name in enumerate(names):
            ch = rows[name][i]
            if ch in DNA:
                col[t] = {DNA.index(ch)}
            else:
                col[t] = set(range(4)) if ambiguity_missing else {DNA.index(c) for c in IUPAC[ch]}
        if all(len(v) == 4 for v in col.values()):
            continue  # an all-missing site is not a pattern
        cols.append(col)
    return cols


ROWS4 = {"t0": "ACGTAAGRTTCA-?", "t1": "ACGTCAGGTTCAAC", "t2": "AGGTTAGAYTCCAC", "t3": "ACGATCGATNCAAC"}
ROWS5 = {"t0": "ACGTAAGRTTCA", "t1": "ACGTCAGGTTCA", "t2": "AGGTTAGAYTCC", "t3": "ACGATCGATNCA", "t4": "ACTTTC-?TACA"}
TREE4 = "(0:0.12,1:0.2,(2:0.05,3:0.3):0.07)"
TREE5 = "(0:0.1,(1:0.2,4:0.15):0.05,(2:0.05,3:0.3):0.07)"


def hky(kappa=3.0, freqs=(0.1, 0.2, 0.3, 0.4), ncat=1, shape=0.5, pinv=None):
    m = _Sorvanta.HKYModelBase()
    m.setKappa(kappa)
    m.setNucleotideFreqs(*freqs)
    if ncat > 1:
        m.setNGammaRates(ncat)
        m.setShape(shape)
    if pinv is not None:
        m.setPinvarModel()
        m.setPinvar(pinv)
    return m


GTR_RATES = [1.0, 4.0, 0.5, 0.8, 3.0, 1.2]


def gtr(ncat=1, shape=0.7, pinv=None):
    m = _Sorvanta.GTRModelBase()
    m.setRelRates(GTR_RATES)
    m.setNucleotideFreqs(0.3, 0.2, 0.15, 0.35)
    if ncat > 1:
        m.setNGammaRates(ncat)
        m.setShape(shape)
    if pinv is not None:
        m.setPinvarModel()
        m.setPinvar(pinv)
    return m


NUC_CASES = {
    "jc": (lambda: _Sorvanta.JCModelBase(), lambda: (gtr_q([1] * 6, np.full(4, 0.25)), np.full(4, 0.25)), 1, 1.0, 0.0),
    "hky": (lambda: hky(), lambda: (hky_q(3.0, [0.1, 0.2, 0.3, 0.4]), np.array([0.1, 0.2, 0.3, 0.4])), 1, 1.0, 0.0),
    "hky_gamma_pinv": (
        lambda: hky(ncat=4, shape=0.5, pinv=0.2),
        lambda: (hky_q(3.0, [0.1, 0.2, 0.3, 0.4]), np.array([0.1, 0.2, 0.3, 0.4])),
        4,
        0.5,
        0.2,
    ),
    "gtr_gamma": (lambda: gtr(ncat=3), lambda: (gtr_q(GTR_RATES, [0.3, 0.2, 0.15, 0.35]), np.array([0.3, 0.2, 0.15, 0.35])), 3, 0.7, 0.0),
    "gtr_pinv": (lambda: gtr(pinv=0.35), lambda: (gtr_q(GTR_RATES, [0.3, 0.2, 0.15, 0.35]), np.array([0.3, 0.2, 0.15, 0.35])), 1, 1.0, 0.35),
}


def reference_rates(ncat, shape, pinv):
    means = gamma_means(shape, ncat) / (1.0 - pinv)
    return means, np.full(ncat, 1.0 / ncat)


@pytest.mark.parametrize("case", sorted(NUC_CASES))
@pytest.mark.parametrize("rows,newick", [(ROWS4, TREE4), (ROWS5, TREE5)], ids=["4taxa", "5taxa"])
def test_nucleotide_models_match_brute_force(tmp_path, case, rows, newick):
    make_model, make_q, ncat, shape, pinv = NUC_CASES[case]
    L, tree, _ = likelihood_for(tmp_path, [make_model()], rows, newick)
    Q, pi = make_q()
    means, probs = reference_rates(ncat, shape, pinv)
    np.testing.assert_allclose(L.getRateMeans(0), means, rtol=1e-9)
    expected = brute_lnl(tree, Q, pi, dna_columns(rows), means, probs, pinv)
    assert L.calcLnL(tree) == pytest.approx(expected, rel=1e-10, abs=1e-10)


def test_binary_model(tmp_path):
    rows = {"b0": "0101100?", "b1": "0111-101", "b2": "00101?01", "b3": "11001101"}
    m = _Sorvanta.BinaryModelBase()
    m.setKappa(1.7)
    L, tree, _ = likelihood_for(tmp_path, [m], rows, TREE4, datatype="standard")
    Q, pi = binary_q(1.7)
    np.testing.assert_allclose(m.getStateFreqs(), pi)
    cols = []
    for i in range(8):
        cols.append({t: ({int(rows[k][i])} if rows[k][i] in "01" else {0, 1}) for t, k in enumerate(rows)})
    assert L.calcLnL(tree) == pytest.approx(brute_lnl(tree, Q, pi, cols), rel=1e-10)


def test_codon_model_three_taxa(tmp_path):
    rows = {"c0": "ATGAAACTG???", "c1": "ATGAAGCTA---", "c2": "ATAAAGTTGCCC"}
    m = _Sorvanta.CodonModelBase()
    m.setKappa(2.5)
    m.setOmega(0.4)
    L, tree, _ = likelihood_for(tmp_path, [m], rows, "(0:0.1,1:0.25,2:0.4)")
    Q, pi = codon_q(2.5, 0.4)
    np.testing.assert_allclose(np.array(m.getPMatrix(0.3)).reshape(61, 61), scipy.linalg.expm(Q * 0.3), atol=1e-10)
    cols = []
    for c in range(4):
        col = {}
        for t, k in enumerate(rows):
            cod = rows[k][3 * c : 3 * c + 3]
            col[t] = {CODONS.index(cod)} if cod in CODONS else set(range(61))
        cols.append(col)
    assert L.calcLnL(tree) == pytest.approx(brute_lnl(tree, Q, pi, cols), rel=1e-10)


def test_subsets_with_relative_rates(tmp_path):
    """Three subsets with their own models and relative rates; with a
    partition vector, ambiguities count as missing."""
    rows = ROWS4
    partition = [i % 3 for i in range(len(rows["t0"]))]
    models = [_Sorvanta.JCModelBase(), hky(ncat=2, shape=0.8), gtr(pinv=0.25)]
    rel = [0.5, 1.2, 1.3]
    L, tree, pm = likelihood_for(tmp_path, models, rows, TREE4, partition, rel)
    refs = [
        (gtr_q([1] * 6, np.full(4, 0.25)), np.full(4, 0.25), 1, 1.0, 0.0),
        (hky_q(3.0, [0.1, 0.2, 0.3, 0.4]), np.array([0.1, 0.2, 0.3, 0.4]), 2, 0.8, 0.0),
        (gtr_q(GTR_RATES, [0.3, 0.2, 0.15, 0.35]), np.array([0.3, 0.2, 0.15, 0.35]), 1, 1.0, 0.25),
    ]
    expected = 0.0
    for s, (Q, pi, ncat, shape, pinv) in enumerate(refs):
        sites = [i for i in range(len(partition)) if partition[i] == s]
        means, probs = reference_rates(ncat, shape, pinv)
        expected += brute_lnl(tree, Q, pi, dna_columns(rows, sites, True), means, probs, pinv, pm.getSubsetRelRate(s))
    assert L.calcLnL(tree) == pytest.approx(expected, rel=1e-10)


# ---- evaluation mechanics -----------------------------------------------------------


@pytest.fixture
def hky_gamma(tmp_path):
    return likelihood_for(tmp_path, [hky(ncat=4, shape=0.5, pinv=0.1)], ROWS5, TREE5)


def test_every_likelihood_root_gives_the_same_value(hky_gamma):
    L, tree, _ = hky_gamma
    base = L.calcLnL(tree)
    assert L.getLikelihoodRootNodeNum() == nodes_of(tree)[1].getNodeNumber()
    created = L.numCLAsCreated()
    assert L.calcLnL(tree) == base
    assert L.numCLAsCreated() == created
    for nd in nodes_of(tree):
        if nd.isInternal():
            assert L.calcLnLFromNode(nd, tree) == pytest.approx(base, rel=1e-12)


def test_site_likelihoods_sum_to_the_total(hky_gamma):
    L, tree, _ = hky_gamma
    L.storeSiteLikelihoods(True)
    total = L.calcLnL(tree)
    sites = np.array(L.getSiteLikelihoods())
    assert len(sites) == L.getNPatterns() == len(L.getSiteUF())
    assert np.dot(sites, L.getPatternCounts()) == pytest.approx(total, rel=1e-12)


def test_invalidate_and_recompute_after_an_edge_change(tmp_path):
    L, tree, _ = likelihood_for(tmp_path, [hky(ncat=2)], ROWS5, TREE5)
    L.calcLnL(tree)
    internals = [nd for nd in nodes_of(tree) if nd.isInternal()]
    for nd in internals[1:]:  # nodes below the subroot
        L.calcLnLFromNode(nd, tree)  # builds the arrays towards this node
    v = internals[-1]
    v.setEdgeLen(0.9)
    L.invalidateAwayFromNode(v)
    moved = L.calcLnLFromNode(v, tree)
    assert L.debugCheckForUncachedCLAs(tree)  # the displaced arrays sit in their cache slots
    fresh, tree2, _ = likelihood_for(tmp_path, [hky(ncat=2)], ROWS5, TREE5)
    [nd for nd in nodes_of(tree2) if nd.isInternal()][-1].setEdgeLen(0.9)
    assert moved == pytest.approx(fresh.calcLnL(tree2), rel=1e-12)
    for nd in internals:
        assert L.calcLnLFromNode(nd, tree) == pytest.approx(moved, rel=1e-12)


def test_no_data_and_counters(hky_gamma):
    L, tree, _ = hky_gamma
    L.resetNumLikelihoodEvals()
    L.calcLnL(tree)
    assert L.getNumLikelihoodEvals() == 1
    L.setNoData()
    assert L.calcLnL(tree) == 0.0
    assert L.getNumLikelihoodEvals() == 1
    L.setHaveData()
    assert L.calcLogLikeAtSubstitutionSaturation() == 0.0


def test_category_lower_boundaries(tmp_path):
    L, tree, _ = likelihood_for(tmp_path, [hky(ncat=4, shape=0.5)], ROWS4, TREE4)
    expected = np.insert(scipy.stats.gamma.ppf([0.25, 0.5, 0.75], 0.5, scale=2.0), 0, 0.0)
    np.testing.assert_allclose(L.getCategoryLowerBoundaries(0), expected, rtol=1e-8)
    with pytest.raises(Exception, match="subset"):
        L.getCategoryLowerBoundaries(1)


@pytest.mark.parametrize("length", [1e-12, 0.0, 1e6, 1.7976931348623157e308])
def test_extreme_edge_lengths_give_no_nan(tmp_path, length):
    for model in (_Sorvanta.JCModelBase(), hky(), gtr(ncat=4)):
        L, tree, _ = likelihood_for(tmp_path, [model], ROWS4, TREE4)
        for nd in nodes_of(tree)[1:]:
            nd.setEdgeLen(length)
        lnl = L.calcLnL(tree)
        assert not math.isnan(lnl)
        assert math.isfinite(lnl) or lnl == LN_ZERO
        assert lnl <= 0.0 or lnl == LN_ZERO


def test_impossible_data_give_the_effective_log_zero(tmp_path):
    rows = {"t0": "A", "t1": "C", "t2": "G"}
    L, tree, _ = likelihood_for(tmp_path, [_Sorvanta.JCModelBase()], rows, "(0:0.1,1:0.1,2:0.1)")
    for nd in nodes_of(tree)[1:]:
        nd.setEdgeLen(0.0)  # stored as 1e-12: the three states cannot differ
    assert L.calcLnL(tree) < -30  # finite or the effective zero, never NaN


# ---- faults from Python ----------------------------------------------------------------


def test_tree_without_data_raises(tmp_path):
    pm = _Sorvanta.PartitionModelBase()
    pm.addModel(_Sorvanta.JCModelBase())
    L = _Sorvanta.TreeLikelihoodBase(pm)
    tree = make_tree(TREE4)
    with pytest.raises(Exception, match="no data"):
        L.calcLnL(tree)
    L.copyDataFromDiscreteMatrix(read_matrix(tmp_path, ROWS4), [])
    with pytest.raises(Exception, match="prepareForLikelihood"):
        L.calcLnL(tree)  # nothing hung on its nodes
    with pytest.raises(Exception, match="None"):
        L.calcLnL(None)
    L.prepareForLikelihood(tree)
    assert math.isfinite(L.calcLnL(tree))


def test_foreign_node_and_tip_refused(hky_gamma, tmp_path):
    L, tree, _ = hky_gamma
    other = make_tree(TREE5)
    with pytest.raises(Exception, match="does not belong"):
        L.calcLnLFromNode(nodes_of(other)[1], tree)
    tip = [nd for nd in nodes_of(tree) if nd.isTip()][1]
    with pytest.raises(Exception, match="internal"):
        L.calcLnLFromNode(tip, tree)
    with pytest.raises(Exception):
        L.calcLnLFromNode(None, tree)
    for nd in nodes_of(other):  # nothing hung on these nodes: nothing to move
        L.invalidateAwayFromNode(nd)
    with pytest.raises(Exception):
        L.invalidateAwayFromNode(None)
    assert math.isfinite(L.calcLnL(tree))


def test_tree_prepared_for_other_data_refused(tmp_path):
    L, tree, _ = likelihood_for(tmp_path, [_Sorvanta.JCModelBase()], ROWS4, TREE4)
    L.copyDataFromDiscreteMatrix(read_matrix(tmp_path, {k: v[:5] for k, v in ROWS4.items()}, name="e.nex"), [])
    with pytest.raises(Exception, match="prepareForLikelihood"):
        L.calcLnL(tree)
    L.prepareForLikelihood(tree)
    assert math.isfinite(L.calcLnL(tree))


def test_likelihood_root_of_another_tree_is_not_followed(tmp_path):
    L, tree, _ = likelihood_for(tmp_path, [_Sorvanta.JCModelBase()], ROWS4, TREE4)
    first = L.calcLnL(tree)
    tree2 = make_tree(TREE4)
    L.prepareForLikelihood(tree2)
    assert L.calcLnL(tree2) == pytest.approx(first, rel=1e-12)
    del tree
    assert L.calcLnL(tree2) == pytest.approx(first, rel=1e-12)


# ---- rescaling on large trees --------------------------------------------------------------


def random_newick(ntax, rng, scale):
    """Unrooted random topology with exponential lengths, tips 0 .. ntax-1."""
    clades = ["%d:%.6f" % (i, rng.exponential(scale)) for i in range(ntax)]
    while len(clades) > 3:
        i, j = sorted(rng.choice(len(clades), 2, replace=False))
        b = clades.pop(j)
        a = clades.pop(i)
        clades.append("(%s,%s):%.6f" % (a, b, rng.exponential(scale)))
    return "(" + ",".join(clades) + ")"


def log_space_pruning(tree, Q, pi, rows):
    """Felsenstein pruning with every partial kept as a logarithm (no rescaling)."""
    nodes = nodes_of(tree)
    nchar = len(next(iter(rows.values())))
    names = list(rows)
    logP = lambda t: np.log(scipy.linalg.expm(Q * t))  # noqa: E731
    key = lambda nd: (nd.getNodeNumber(), nd.isTip())  # noqa: E731  (wrappers are made afresh per call)
    assert len({key(nd) for nd in nodes}) == len(nodes)
    partial = {}
    for nd in reversed(nodes[1:]):
        if nd.isTip():
            seq = rows[names[nd.getNodeNumber()]]
            partial[key(nd)] = np.array([[0.0 if DNA[x] == c else -np.inf for x in range(4)] for c in seq])
        else:
            acc = np.zeros((nchar, 4))
            c = nd.getLeftChild()
            while c is not None:
                lp = logP(c.getEdgeLen())
                acc += scipy.special.logsumexp(lp[None, :, :] + partial[key(c)][:, None, :], axis=2)
                c = c.getRightSib()
            partial[key(nd)] = acc
    root, sub = nodes[0], nodes[1]
    seq = rows[names[root.getNodeNumber()]]
    rootpart = np.array([[0.0 if DNA[x] == c else -np.inf for x in range(4)] for c in seq])
    lp = logP(sub.getEdgeLen())
    acc = partial[key(sub)] + scipy.special.logsumexp(lp[None, :, :] + rootpart[:, None, :], axis=2)
    return scipy.special.logsumexp(acc + np.log(pi)[None, :], axis=1).sum()


@pytest.mark.parametrize("ntax,scale", [(220, 0.1), (700, 0.5)])
def test_rescaling_on_large_trees(tmp_path, ntax, scale):
    rng = np.random.default_rng(ntax)
    rows = {"t%d" % i: "".join(rng.choice(list(DNA), 6)) for i in range(ntax)}
    newick = random_newick(ntax, rng, scale)
    L, tree, pm = likelihood_for(tmp_path, [_Sorvanta.JCModelBase()], rows, newick)
    expected = log_space_pruning(tree, gtr_q([1] * 6, np.full(4, 0.25)), np.full(4, 0.25), rows)
    L.storeSiteLikelihoods(True)
    assert L.calcLnL(tree) == pytest.approx(expected, rel=1e-9)
    assert any(uf != 0 for uf in L.getSiteUF())
    for trigger in (1, 10**9):  # every array rescaled; none rescaled
        L.setUFNumEdges(trigger)
        L.replaceModel(pm)  # clears the likelihood root: a full recomputation
        lnl = L.calcLnL(tree)
        if trigger == 1 or ntax < 500:
            assert lnl == pytest.approx(expected, rel=1e-9)
        else:
            assert lnl == LN_ZERO  # without rescaling the partials underflow


def test_probabilities_of_all_patterns_sum_to_one(tmp_path):
    """Every one of the 64 patterns of three taxa: with gamma rates and
    invariable sites their probabilities still add up to 1."""
    cols = list(itertools.product(DNA, repeat=3))
    rows = {"t%d" % t: "".join(c[t] for c in cols) for t in range(3)}
    L, tree, _ = likelihood_for(tmp_path, [gtr(ncat=4, shape=0.3, pinv=0.2)], rows, "(0:0.3,1:0.05,2:0.8)")
    L.storeSiteLikelihoods(True)
    L.calcLnL(tree)
    assert L.getNPatterns() == 64
    assert np.exp(L.getSiteLikelihoods()).sum() == pytest.approx(1.0, rel=1e-12)


def test_changed_rate_categories_need_new_node_data(tmp_path):
    model = hky()
    L, tree, _ = likelihood_for(tmp_path, [model], ROWS4, TREE4)
    L.calcLnL(tree)
    model.setNGammaRates(4)
    model.setShape(0.5)
    with pytest.raises(Exception, match="rate categories"):
        L.calcLnL(tree)
    L.recalcRelativeRates()
    with pytest.raises(Exception, match="prepareForLikelihood"):
        L.calcLnL(tree)  # the matrices on the nodes were sized for one category
    L.prepareForLikelihood(tree)
    means, probs = reference_rates(4, 0.5, 0.0)
    Q, pi = hky_q(3.0, [0.1, 0.2, 0.3, 0.4]), np.array([0.1, 0.2, 0.3, 0.4])
    assert L.calcLnL(tree) == pytest.approx(brute_lnl(tree, Q, pi, dna_columns(ROWS4), means, probs), rel=1e-10)


def _set_pinvar(m, p):
    m.setPinvarModel()
    m.setPinvar(p)


# Changes made to a model after an evaluation, each with the arrays on the
# nodes computed before it; recalcRelativeRates is deliberately not called.
MODEL_CHANGES = {
    "kappa": lambda pm: pm.getModel(1).setKappa(10.0),
    "freqs": lambda pm: pm.getModel(1).setNucleotideFreqs(0.4, 0.3, 0.2, 0.1),
    "shape": lambda pm: pm.getModel(1).setShape(2.0),
    "pinvar_on": lambda pm: _set_pinvar(pm.getModel(1), 0.3),
    "pinvar_off": lambda pm: pm.getModel(0).setNotPinvarModel(),
    "pinvar_value": lambda pm: pm.getModel(0).setPinvar(0.4),
    "relrates": lambda pm: pm.setSubsetRelRatesVect([0.5, 1.5]),
}


@pytest.mark.parametrize("change", sorted(MODEL_CHANGES))
def test_model_changed_after_an_evaluation_is_not_stale(tmp_path, change):
    partition = [i % 2 for i in range(len(ROWS5["t0"]))]

    def build():
        return likelihood_for(tmp_path, [hky(pinv=0.1), hky(ncat=4, shape=0.5)], ROWS5, TREE5, partition)

    L, tree, pm = build()
    internals = [nd for nd in nodes_of(tree) if nd.isInternal()]
    L.calcLnL(tree)
    for nd in internals:
        L.calcLnLFromNode(nd, tree)  # arrays towards every node
    MODEL_CHANGES[change](pm)
    fresh, tree2, pm2 = build()
    MODEL_CHANGES[change](pm2)
    fresh.recalcRelativeRates()
    expected = fresh.calcLnL(tree2)
    assert L.calcLnLFromNode(internals[-1], tree) == pytest.approx(expected, rel=1e-12)
    assert L.calcLnL(tree) == pytest.approx(expected, rel=1e-12)


def test_evaluating_another_tree_after_a_model_change_is_not_stale(tmp_path):
    L, tree, pm = likelihood_for(tmp_path, [hky(ncat=2)], ROWS5, TREE5)
    tree2 = make_tree(TREE5)
    L.prepareForLikelihood(tree2)
    L.calcLnL(tree2)
    pm.getModel(0).setKappa(8.0)
    changed = L.calcLnL(tree)  # the arrays on tree2 still hold the old kappa
    assert L.calcLnLFromNode(nodes_of(tree2)[1], tree2) == pytest.approx(changed, rel=1e-12)
    assert L.calcLnL(tree2) == pytest.approx(changed, rel=1e-12)
