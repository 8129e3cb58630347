"""Seeded random sequences of ordinary calls on one likelihood and its tree,
as a script makes them: edge changes with the documented invalidation,
reroots, ladderizing, deleted edges, rebuilt and renumbered trees, model
parameters, model swaps, data recopies, a second likelihood preparing the
tree, evaluations without data and from random nodes. After every evaluation
the value equals that of a fresh likelihood on an exact copy of the tree, or
the evaluation refuses with a message the state calls for."""
import numpy as np
import pytest

import _Gaverin
import _Kindrel
import _Sorvanta
from cache_helpers import (fresh_lnl, hky, internals_of, make_tree, nodes_of, partition_model, random_newick,
                           random_rows, read_matrix)


class Sequence:
    def __init__(self, seed, tmp_path):
        self.rng = np.random.default_rng(seed)
        self.ntax = int(self.rng.integers(10, 31))
        self.matrices = [read_matrix(tmp_path, random_rows(self.rng, self.ntax, 25), name="m%d.nex" % k)
                         for k in range(2)]
        gtr = _Sorvanta.GTRModelBase()
        gtr.setRelRates([1.0, 4.0, 0.5, 0.8, 3.0, 1.2])
        gtr.setNGammaRates(4)
        gtr.setShape(1.5)
        self.pms = [partition_model(hky(ncat=4)), partition_model(gtr), partition_model(hky(ncat=1, pinv=0.2))]
        self.pm = self.pms[0]
        self.held = 0
        self.L = _Sorvanta.TreeLikelihoodBase(self.pm)
        self.L.copyDataFromDiscreteMatrix(self.matrices[0], [])
        self.other = _Sorvanta.TreeLikelihoodBase(partition_model(_Sorvanta.JCModelBase()))
        self.other.copyDataFromDiscreteMatrix(self.matrices[0], [])
        self.tree = make_tree(random_newick(self.ntax, self.rng, 0.15))
        self.no_data = False
        self.rebuilt = self.other_prepared = self.copied = False
        self.prepare()
        self.evaluations = 0

    def pick(self, seq):
        return seq[int(self.rng.integers(len(seq)))]

    def numbers(self):
        return {nd.getNodeName(): nd.getNodeNumber() for nd in nodes_of(self.tree) if nd.isTip()}

    def prepare(self):
        self.L.prepareForLikelihood(self.tree)
        if self.no_data:
            return  # without data nothing is prepared
        self.rebuilt = self.other_prepared = self.copied = False
        self.rates = self.pm.getNumRatesVect()
        self.prepared_numbers = self.numbers()

    def refusals(self):
        """Words of which the next evaluation's message must hold one; empty for a value."""
        top = self.tree.getFirstPreorder()
        if not top.isTip():
            return ["root tip"]
        if self.rebuilt:
            return ["no likelihood data"]
        if self.other_prepared:
            return ["another likelihood"]
        if self.copied:
            return ["copied before"]
        words = []
        if self.numbers() != self.prepared_numbers:
            words.append("data made for tip")
        if self.pm.getNumRatesVect() != self.rates:
            words.append("partition model")
        return words

    def check(self, evaluate):
        self.evaluations += 1
        if self.no_data:
            assert evaluate() == 0.0
            return
        words = self.refusals()
        if words:
            with pytest.raises(Exception) as e:
                evaluate()
            assert any(w in str(e.value) for w in words), (words, str(e.value))
            return
        expected = fresh_lnl(self.tree, self.pm, self.matrices[self.held])
        assert evaluate() == pytest.approx(expected, rel=1e-9)

    def step(self):
        u = self.rng.random()
        tree, L = self.tree, self.L
        if u < 0.3:
            if self.rng.random() < 0.5:
                self.check(lambda: L.calcLnL(tree))
            else:
                nd = self.pick(internals_of(tree))
                self.check(lambda: L.calcLnLFromNode(nd, tree))
        elif u < 0.45:
            nd = self.pick(nodes_of(tree)[1:])
            nd.setEdgeLen(float(self.rng.exponential(0.15)))
            L.invalidateAwayFromNode(nd)
        elif u < 0.53:
            if tree.getFirstPreorder().isTip():
                tree.rerootAtTip(int(self.rng.integers(self.ntax)))
            else:
                tree.rerootAtTip(self.pick(list(self.numbers().values())))
        elif u < 0.55:
            if tree.getFirstPreorder().isTip():
                tree.rerootAtThisInternal(self.pick(internals_of(tree)[1:]))
        elif u < 0.57:
            tree.ladderize(bool(self.rng.random() < 0.5))
        elif u < 0.59:
            if tree.getFirstPreorder().isTip() and tree.getNInternals() > 3:
                _Gaverin.TreeManipBase(tree).deleteRandomInternalEdge(_Kindrel.LotBase(int(self.rng.integers(1, 999))))
        elif u < 0.60:
            tree.buildFromString(random_newick(self.ntax, self.rng, 0.15), True)
            self.rebuilt = True
        elif u < 0.62:
            names = list(self.numbers())
            self.rng.shuffle(names)
            tree.rectifyNumbers(names)
        elif u < 0.70:
            m = self.pm.getModel(0)
            k = self.rng.integers(3)
            if k == 0:
                m.setShape(float(0.2 + 2.0 * self.rng.random()))
            elif k == 1:
                m.setNucleotideFreqs(*[float(0.1 + x) for x in self.rng.random(4)])
            elif hasattr(m, "setKappa"):
                m.setKappa(float(0.5 + 5.0 * self.rng.random()))
            else:
                m.setRelRates([float(0.2 + x) for x in self.rng.random(6)])
        elif u < 0.74:
            self.pm = self.pick(self.pms)
            L.replaceModel(self.pm)
        elif u < 0.77:
            self.held = int(self.rng.integers(2))
            L.copyDataFromDiscreteMatrix(self.matrices[self.held], [])
            self.copied = True
        elif u < 0.86:
            if tree.getFirstPreorder().isTip():
                self.prepare()
        elif u < 0.89:
            if tree.getFirstPreorder().isTip():
                self.other.prepareForLikelihood(tree)
                self.other.calcLnL(tree)
                self.rebuilt = False
                self.other_prepared = True
        elif u < 0.92:
            L.checkEveryEvaluation(not L.checkingEveryEvaluation())
        else:
            self.no_data = not self.no_data
            if self.no_data:
                L.setNoData()
            else:
                L.setHaveData()


@pytest.mark.parametrize("seed", range(30))
def test_every_evaluation_matches_a_fresh_likelihood(tmp_path, seed):
    s = Sequence(seed, tmp_path)
    for _ in range(80):
        s.step()
    if s.no_data:
        s.no_data = False
        s.L.setHaveData()
    if not s.tree.getFirstPreorder().isTip():
        s.tree.rerootAtTip(0)
    s.prepare()
    s.check(lambda: s.L.calcLnL(s.tree))
    assert s.evaluations > 10
