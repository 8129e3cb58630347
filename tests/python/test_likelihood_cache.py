"""The arrays a likelihood keeps on a tree are never used once something
they depend on has changed: after each change below, made when every edge
holds arrays in both directions, the value from every likelihood root equals
that of a fresh likelihood on an exact copy of the tree, or the evaluation
refuses with a message that says what to do (and after doing it, the value
is right)."""
import numpy as np
import pytest

import _Gaverin
import _Kindrel
import _Sorvanta
from cache_helpers import (exact_copy, fresh_lnl, hky, internals_of, make_tree, nodes_of, partition_model,
                           random_newick, random_rows, read_matrix)

NTAX = 8


class Context:
    def __init__(self, tmp_path):
        rng = np.random.default_rng(3)
        self.tmp_path = tmp_path
        self.rows = random_rows(rng, NTAX, 30)
        self.matrix = read_matrix(tmp_path, self.rows)
        self.pm = partition_model(hky(ncat=4))
        self.L = _Sorvanta.TreeLikelihoodBase(self.pm)
        self.L.copyDataFromDiscreteMatrix(self.matrix, [])
        self.tree = make_tree(random_newick(NTAX, rng, 0.15))
        self.L.prepareForLikelihood(self.tree)

    def evaluate_everywhere(self):
        self.L.calcLnL(self.tree)
        for nd in internals_of(self.tree):
            self.L.calcLnLFromNode(nd, self.tree)

    def expect_fresh(self):
        expected = fresh_lnl(self.tree, self.pm, self.matrix)
        assert self.L.calcLnL(self.tree) == pytest.approx(expected, rel=1e-10)
        for nd in internals_of(self.tree):
            assert self.L.calcLnLFromNode(nd, self.tree) == pytest.approx(expected, rel=1e-10)

    def prepare(self):
        self.L.prepareForLikelihood(self.tree)


@pytest.fixture
def ctx(tmp_path):
    return Context(tmp_path)


def successive_reroots(c):
    for t in (3, 1, 6, 0, 5):
        c.tree.rerootAtTip(t)
        c.expect_fresh()


def internal_reroot(c):
    c.tree.rerootAtThisInternal(internals_of(c.tree)[2])
    with pytest.raises(Exception, match="root tip"):
        c.L.calcLnL(c.tree)  # an internal node on top: no tree the likelihood can evaluate
    c.tree.rerootAtTip(4)


def renumber_tips(c):
    names = [nd.getNodeName() for nd in nodes_of(c.tree) if nd.isTip()]
    c.tree.rectifyNumbers(sorted(names, reverse=True))


def recopy_reversed(c):
    # The same number of taxa, sites and (here) patterns: only the codes differ.
    c.rows = {k: v[::-1] for k, v in c.rows.items()}
    c.matrix = read_matrix(c.tmp_path, c.rows, name="reversed.nex")
    before = c.L.getNPatterns()
    c.L.copyDataFromDiscreteMatrix(c.matrix, [])
    assert c.L.getNPatterns() == before


def second_likelihood(c):
    other = _Sorvanta.TreeLikelihoodBase(partition_model(_Sorvanta.JCModelBase()))
    other.copyDataFromDiscreteMatrix(c.matrix, [])
    other.prepareForLikelihood(c.tree)
    assert other.calcLnL(c.tree) == pytest.approx(fresh_lnl(c.tree, other_pm(), c.matrix), rel=1e-10)


def other_pm():
    return partition_model(_Sorvanta.JCModelBase())


def simulation_data(c):
    c.tree.buildFromString(exact_copy(c.tree).makeNumberedNewick(15), False)
    c.L.prepareForSimulation(c.tree)


def swap_model(c, model):
    c.pm = partition_model(model)
    c.L.replaceModel(c.pm)


def no_data_between(c):
    c.L.setNoData()
    c.tree.rerootAtTip(2)
    assert c.L.calcLnL(c.tree) == 0.0
    c.L.setHaveData()


def edge_with_invalidation(c):
    nd = internals_of(c.tree)[3]
    nd.setEdgeLen(0.7)
    c.L.invalidateAwayFromNode(nd)


# name: (change, a word of the refusal (None: a value), what makes it right)
CASES = {
    "reroot at a tip": (lambda c: c.tree.rerootAtTip(5), None, None),
    "successive reroots": (successive_reroots, None, None),
    "reroot at an internal node, then at a tip": (internal_reroot, None, None),
    "deleted internal edge": (lambda c: _Gaverin.TreeManipBase(c.tree).deleteRandomInternalEdge(_Kindrel.LotBase(5)),
                              None, None),
    "ladderized": (lambda c: c.tree.ladderize(True), None, None),
    "rooted": (lambda c: c.tree.setRootedness(True), None, None),
    "rooted and back": (lambda c: (c.tree.setRootedness(True), c.L.calcLnL(c.tree), c.tree.setRootedness(False)),
                        None, None),
    "rebuilt from its own text": (lambda c: c.tree.buildFromString(exact_copy(c.tree).makeNumberedNewick(15), False),
                                  "no likelihood data", Context.prepare),
    "tips renumbered": (renumber_tips, "data made for tip", Context.prepare),
    "data recopied with as many patterns": (recopy_reversed, "copied before", Context.prepare),
    "tree prepared by a second likelihood": (second_likelihood, "another likelihood", Context.prepare),
    "tree prepared for a simulation": (simulation_data, "simulation", Context.prepare),
    "model swapped": (lambda c: swap_model(c, hky(kappa=9.0, ncat=4, shape=2.0, pinv=0.2)), None, None),
    "model swapped for other rate categories": (lambda c: swap_model(c, hky(ncat=2)), "partition model",
                                                Context.prepare),
    "reroot with no data in between": (no_data_between, None, None),
    "edge changed and invalidated": (edge_with_invalidation, None, None),
    "every edge set to one length": (lambda c: c.tree.setAllEdgeLens(0.5), None, None),
    "edge lengths replaced": (lambda c: c.tree.replaceEdgeLens([0.05 * (i + 1) for i in range(len(c.tree.edgeLens()))]),
                              None, None),
    "random edge lengths": (lambda c: _Gaverin.TreeManipBase(c.tree).setRandomEdgeLens(_Kindrel.ExponentialDistBase(10.0)),
                            None, None),
    "whole tree checked on every evaluation": (lambda c: c.L.checkEveryEvaluation(True), None, None),
}


@pytest.mark.parametrize("case", sorted(CASES))
def test_change_after_an_evaluation(ctx, case):
    change, refusal, recover = CASES[case]
    ctx.evaluate_everywhere()
    change(ctx)
    if refusal is not None:
        with pytest.raises(Exception, match=refusal) as e:
            ctx.L.calcLnL(ctx.tree)
        assert "prepareForLikelihood" in str(e.value)
        with pytest.raises(Exception, match=refusal):
            ctx.L.calcLnLFromNode(internals_of(ctx.tree)[1], ctx.tree)
        recover(ctx)
    ctx.expect_fresh()


def test_refused_copy_leaves_the_data_held(tmp_path):
    codons = {"a": "AAACCCGGGTTT", "b": "AAGCCAGGTTTC", "c": "ACACCGGTGTTA"}
    stop = dict(codons, b="AAGTAAGGTTTC")  # TAA at the second codon of taxon 2
    pm = partition_model(_Sorvanta.CodonModelBase())
    L = _Sorvanta.TreeLikelihoodBase(pm)
    good = read_matrix(tmp_path, codons)
    L.copyDataFromDiscreteMatrix(good, [])
    tree = make_tree("(0:0.1,1:0.2,2:0.3)")
    L.prepareForLikelihood(tree)
    before = L.calcLnL(tree)
    held = (L.listPatterns(True), L.getPatternCounts(), L.getCharIndexToPatternIndex(), pm.getNumPatternsVect(),
            pm.getNumSitesVect())
    with pytest.raises(Exception, match="Stop codon encountered for taxon 2 at sites 4-6"):
        L.copyDataFromDiscreteMatrix(read_matrix(tmp_path, stop, name="stop.nex"), [])
    assert (L.listPatterns(True), L.getPatternCounts(), L.getCharIndexToPatternIndex(), pm.getNumPatternsVect(),
            pm.getNumSitesVect()) == held
    assert L.calcLnL(tree) == before  # still prepared for the data it holds
    assert before == pytest.approx(fresh_lnl(tree, pm, good), rel=1e-12)


def test_pool_follows_the_data(tmp_path):
    rng = np.random.default_rng(8)
    rows = random_rows(rng, 5, 40)
    pm = partition_model(_Sorvanta.JCModelBase())
    L = _Sorvanta.TreeLikelihoodBase(pm)
    L.copyDataFromDiscreteMatrix(read_matrix(tmp_path, rows), [])
    tree = make_tree(random_newick(5, rng, 0.15))
    L.prepareForLikelihood(tree)
    L.calcLnL(tree)
    # Fewer sites in more subsets: arrays of the old size would be long
    # enough, but the data now fall into two subsets.
    pm.addModel(hky(ncat=1))
    fewer = read_matrix(tmp_path, {k: v[:10] for k, v in rows.items()}, name="fewer.nex")
    partition = [i % 2 for i in range(10)]
    L.copyDataFromDiscreteMatrix(fewer, partition)
    assert L.bytesPerCLA() == 8 * 4 * L.getNPatterns()
    L.prepareForLikelihood(tree)
    assert L.calcLnL(tree) == pytest.approx(fresh_lnl(tree, pm, fewer, partition), rel=1e-12)


def test_likelihood_root_of_a_freed_tree(ctx):
    ctx.L.calcLnL(ctx.tree)
    assert ctx.L.getLikelihoodRootNodeNum() == nodes_of(ctx.tree)[1].getNodeNumber()
    del ctx.tree
    assert ctx.L.getLikelihoodRootNodeNum() == -1


def test_a_very_long_edge_and_back(tmp_path):
    """An edge a million times its length under a model of extreme rates and
    frequencies gives the fresh value, and so does the edge restored, from
    every node. (No model from Python fails here any more; the arrays of an
    evaluation that fails are tested in C++ with a model that refuses long
    edges.)"""
    c = Context(tmp_path)
    m = _Sorvanta.GTRModelBase()
    m.setRelRates([1.0, 1e10, 1.0, 1.0, 1e-10, 1.0])
    m.setNucleotideFreqs(1e-8, 1e-8, 0.5, 0.5 - 2e-8)
    swap_model(c, m)
    c.prepare()
    for nd in internals_of(c.tree)[1:]:
        c.evaluate_everywhere()
        old = nd.getEdgeLen()
        nd.setEdgeLen(1e6)
        c.L.invalidateAwayFromNode(nd)
        assert c.L.calcLnL(c.tree) == pytest.approx(fresh_lnl(c.tree, c.pm, c.matrix), rel=1e-10)
        nd.setEdgeLen(old)
        c.L.invalidateAwayFromNode(nd)
        c.expect_fresh()
