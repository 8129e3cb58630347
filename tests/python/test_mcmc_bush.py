"""The bush move: under the polytomy prior (C = 1) a prior-only chain of
bush and Larget-Simon moves visits every tree, resolved or not, equally often;
a chain with data keeps its state exact after every update of every kind; a
rejected add or delete restores the tree exactly; the move's choices, its
refusals and its messages."""
import collections
import re

import numpy as np
import pytest
import scipy.stats

import _Kindrel as K
import _Sorvanta as S

from mcmc_support import ALPHA, Chain
from topo_support import bush, clades, larget_simon, newick, polytomy_prior, prior_chain, simulated, topology

STAR5 = "(1:0.1,2:0.1,3:0.1,4:0.1,5:0.1)"
STAR6 = "(1:0.1,2:0.1,3:0.1,4:0.1,5:0.1,6:0.1)"
RESOLVED5 = "(1:0.1,2:0.1,(3:0.1,(4:0.1,5:0.1):0.1):0.1)"
TRUTH8 = "(1:0.1,(2:0.05,3:0.2):0.05,((4:0.1,5:0.1):0.02,(6:0.3,(7:0.1,8:0.1):0.1):0.05):0.05)"


def test_class_and_messages():
    b = S.BushMove()
    assert isinstance(b, S.MCMCUpdaterBase) and isinstance(b, S.AdHocDensityBase)
    assert b.isMove() and b.computesTopologyPrior() and not b.addEdgeMoveProposed()
    with pytest.raises(Exception) as e:
        b.setEdgeLenDistMean(0.1)
    assert str(e.value) == "Must set the pseudorandom number generator before calling setEdgeLenDistMean"
    b.setLot(K.LotBase(1))
    for bad in (0.0, -1.0, float("nan"), float("inf")):
        with pytest.raises(Exception, match="mean length of a new edge"):
            b.setEdgeLenDistMean(bad)
    c = prior_chain(STAR5)
    b = S.BushMove()
    b.setLot(c.lot)
    b.setEdgeLenDistMean(0.1)
    b.setTree(c.tree)
    b.setTreeLikelihood(c.likelihood)
    c.chain.addMove(b)
    c.finalize()
    with pytest.raises(Exception) as e:
        b.update()
    assert str(e.value) == "Must call finalize() before calling update() for BushMove"
    b.finalize()
    assert b.update() in (True, False)
    c.tree.buildFromString("(1:0.1,2:0.1,3:0.1,4:0.1,5:0.1,6:0.1)", False)
    with pytest.raises(Exception, match="the tree has 6 tips, but finalize\\(\\) saw 5"):
        b.update()


def test_a_star_always_adds_a_resolved_tree_always_deletes():
    # Five taxa: 0 internal edges is the star, 2 the resolved trees.
    seen = collections.Counter()
    for text in (STAR5, RESOLVED5):
        c = prior_chain(text)
        b = bush(c)
        b.setSaveDebugInfo(True)
        c.finalize()
        for _ in range(200):
            start = len(clades(c.tree))
            accepted = b.update()
            if start == 1:
                continue
            add = start == 0
            seen[add] += 1
            assert b.addEdgeMoveProposed() == add
            assert b.getDebugInfo() == "Bush: %s (%s)" % ("add" if add else "del", "accepted" if accepted else "rejected")
            assert len(clades(c.tree)) == (1 if accepted else start)
    assert seen[True] > 5 and seen[False] > 5


@pytest.mark.parametrize(
    "star,counts,thin,n,whole,with_data",
    [(STAR5, [1, 10, 15], 25, 4000, True, True), (STAR6, [1, 25, 105, 105], 100, 3000, False, False)],
)
def test_prior_only_resolution_classes_follow_the_polytomy_prior(star, counts, thin, n, whole, with_data):
    # Without data, or with data under likelihood heating at power 0: under
    # the polytomy prior with C = 1 every tree has the same weight, so the
    # classes (by number of internal edges) have frequencies in the
    # proportions of their numbers of trees. New edges are drawn longer than
    # the prior's, so that the ratios straddle 1 and every term counts.
    data = simulated(RESOLVED5, 50, 6) if with_data else None
    # The chain check of the power-0 path is in the chain with data below.
    c = prior_chain(star, seed=99, data=data, topology_prior=polytomy_prior(1.0), check=not with_data)
    ls = larget_simon(c, weight=thin)
    ls.setTuningParameter(2.0)
    b = bush(c, weight=thin, mean=0.25)
    if with_data:
        for move in (ls, b):
            move.setLikelihoodHeating()
            move.setPower(0.0)
    c.finalize()
    trees = collections.Counter(c.sample(n, 1, lambda: topology(c.tree)))
    classes = np.zeros(len(counts))
    for t, k in trees.items():
        classes[len(t)] += k
    expected = n * np.array(counts) / sum(counts)
    assert scipy.stats.chisquare(classes, expected).pvalue > ALPHA
    if whole:
        assert len(trees) == sum(counts)
        assert scipy.stats.chisquare(list(trees.values())).pvalue > ALPHA
    assert 0.2 < b.getNumAccepts() / b.getNumAttempts() < 0.9


def hky_chain(start, seed=31):
    m = S.HKYModelBase()
    m.setKappa(3.0)
    m.setNGammaRates(4)
    m.setShape(0.5)
    m.setKappaPrior(K.ExponentialDistBase(1.0))
    m.setDiscreteGammaShapePrior(K.ExponentialDistBase(1.0))
    m.setStateFreqPrior(K.DirichletDistBase([1.0] * 4))
    m.setExternalEdgeLenPrior(K.ExponentialDistBase(10.0))
    m.setInternalEdgeLenPrior(K.ExponentialDistBase(10.0))
    m.setEdgeLenHyperPrior(K.InverseGammaDistBase(2.1, 1.0 / 1.1))
    m.setEdgeSpecificParams(False)
    c = Chain(m, start, data=simulated(TRUTH8, 300, 11, gamma_categories=4), seed=seed)
    c.add_model()
    c.jpm.addTopologyDistribution("tree_topology", polytomy_prior(1.0), c.tree)
    return c


def test_a_chain_with_data_stays_exact_after_every_update():
    # Larget-Simon, bush, the edge-length hyperparameter and the model's
    # slice-sampled parameters, with the chain check after every update: the
    # held log-likelihood equals a fresh one, the joint prior's running total
    # its terms recomputed, and no cached array is left.
    c = hky_chain("(1:0.1,2:0.1,3:0.1,4:0.1,5:0.1,6:0.1,7:0.1,8:0.1)")
    ls = larget_simon(c, weight=3)
    b = bush(c, weight=3)
    b.setSaveDebugInfo(True)
    c.finalize()
    kinds = collections.Counter()
    names = [u.getName() for u in c.chain.getAllUpdaters()]
    assert "edgelen_hyper" in names and "1_kappa" in names and "1_gamma_shape" in names
    for _ in range(400):
        c.chain.updateAllUpdaters()
        kinds[b.getDebugInfo()] += 1
    assert c.chain.getNumChainChecks() >= 400 * 9
    assert kinds["Bush: add (accepted)"] and kinds["Bush: del (accepted)"]
    assert ls.getNumAccepts() > 0 and 0 < len(clades(c.tree)) <= 5
    # The moves at power 0 under likelihood heating: no evaluation, and the
    # arrays they cached still go.
    kinds.clear()
    for move in (ls, b):
        move.setLikelihoodHeating()
        move.setPower(0.0)
    for _ in range(100):
        c.chain.updateAllUpdaters()
        kinds[b.getDebugInfo()] += 1
    assert kinds["Bush: add (accepted)"] and kinds["Bush: del (accepted)"]


def test_a_rejected_add_or_delete_restores_the_tree_and_the_prior():
    c = hky_chain("(1:0.1,2:0.1,(3:0.1,4:0.1,5:0.1):0.1,6:0.1,(7:0.1,8:0.1):0.1)")
    b = bush(c)
    c.finalize()
    c.chain.refreshLastLnLike()
    seen = collections.Counter()
    for _ in range(200):
        text, prior, held = newick(c.tree), c.jpm.getLogJointPrior(), c.chain.getLastLnLike()
        evals = c.likelihood.getNumLikelihoodEvals()
        accepted = b.update()
        assert c.likelihood.getNumLikelihoodEvals() == evals + 1
        if not accepted:
            seen[b.addEdgeMoveProposed()] += 1
            assert newick(c.tree) == text
            assert c.jpm.getLogJointPrior() == pytest.approx(prior, abs=1e-9)
            assert c.chain.getLastLnLike() == held
            assert not c.likelihood.debugCheckForUncachedCLAs(c.tree)
    assert seen[True] > 10 and seen[False] > 10


def test_heating_that_cannot_be_honoured_is_refused():
    c = prior_chain(STAR5)
    b = bush(c)
    c.finalize()
    b.setPower(0.0)
    with pytest.raises(Exception, match="cannot be sampled: under standard heating at power 0"):
        b.update()
    b.setUseWorkingPrior(True)
    b.setPower(0.5)
    with pytest.raises(Exception, match="has no reference density for trees with polytomies"):
        b.update()
    b.setPower(1.0)
    b.update()
    b.setLikelihoodHeating()
    b.setPower(0.0)
    for _ in range(10):
        b.update()
    assert b.getNumAttempts() == 11


def test_a_polytomy_of_high_degree_is_split_by_its_table():
    # The first add splits the star's one polytomy (degree 1100): the group
    # moved to the new node follows the split table, whose probabilities are
    # binomial-like around half the spokes; powers of two would overflow here.
    sizes = []
    for seed in range(8):
        tips = ",".join("%d:0.1" % i for i in range(1, 1101))
        c = prior_chain("(" + tips + ")", seed=seed, topology_prior=polytomy_prior(1.0))
        b = bush(c)
        c.finalize()
        assert b.update() and b.addEdgeMoveProposed()
        (clade,) = clades(c.tree)
        sizes.append(len(clade))
    assert all(350 < k < 750 for k in sizes)
