"""The Larget-Simon move: prior-only chains visit every labelled topology
equally often and keep edge lengths at their prior, the reference
distribution is honoured as a working prior, a rejected proposal leaves the
tree, the joint prior and the arrays as they were, a star tree takes the star
proposal, and the settings and refusals of the move."""
import collections
import math
import re

import pytest
import scipy.stats

import _Kindrel as K
import _Sorvanta as S

from mcmc_support import ALPHA, Chain, edge_lengths, make_tree
from topo_support import larget_simon, newick, prior_chain, simulated, topology

FIVE = "(1:0.1,2:0.1,(3:0.1,(4:0.1,5:0.1):0.1):0.1)"
FOUR = "(1:0.1,2:0.1,(3:0.1,4:0.1):0.1)"
STAR = "(1:0.1,2:0.2,3:0.3,4:0.4,5:0.5)"


def test_class_and_settings():
    ls = S.LargetSimonMove()
    assert isinstance(ls, S.MCMCUpdaterBase) and isinstance(ls, S.AdHocDensityBase)
    assert ls.isMove() and ls.computesTopologyPrior() and not ls.topologyChanged()
    assert ls.getTuningParameter() == 0.2
    ls.setTuningParameter(0.5)
    assert ls.getTuningParameter() == 0.5
    for bad in (0.0, -1.0, float("nan"), float("inf"), 1e6):
        with pytest.raises(Exception, match="tuning value lambda"):
            ls.setTuningParameter(bad)
    assert not ls.isPriorSteward()
    ls.setUseWorkingPrior(True)
    assert ls.isPriorSteward()
    with pytest.raises(Exception, match="belongs to no chain"):
        c = prior_chain(FIVE)
        larget_simon(c).update()


def test_edge_specific_edge_length_parameters_are_refused():
    m = S.JCModelBase()
    m.setExternalEdgeLenPrior(K.ExponentialDistBase(10.0))
    m.setInternalEdgeLenPrior(K.ExponentialDistBase(10.0))
    m.setEdgeSpecificParams(True)
    c = Chain(m, FIVE)
    c.add_model()
    larget_simon(c)
    with pytest.raises(Exception, match='the topology move "larget_simon" cannot be combined'):
        c.finalize()


def test_a_fixed_move_does_nothing_and_lambda_moves_only_when_adapting():
    c = prior_chain(FIVE)
    ls = larget_simon(c)
    c.finalize()
    ls.fixParameter()
    before = newick(c.tree)
    assert not ls.update()
    assert ls.getNumAttempts() == 0 and newick(c.tree) == before
    ls.freeParameter()
    for _ in range(50):
        ls.update()
    assert ls.getNumAttempts() == 50 and ls.getTuningParameter() == 0.2
    c.chain.setAdapting(True)
    ls.update()
    assert ls.getTuningParameter() != 0.2


@pytest.mark.parametrize("ntax,newick_text,with_data,thin", [(4, FOUR, True, 100), (5, FIVE, False, 200)])
def test_prior_only_topologies_are_uniform_and_edges_follow_their_prior(ntax, newick_text, with_data, thin):
    # Without data, or with data under likelihood heating at power 0: the
    # target is uniform over the (2n-5)!! topologies, with independent
    # exponential edge lengths of mean 0.1; the move alone must keep both.
    data = simulated(newick_text, 50, 3) if with_data else None
    c = prior_chain(newick_text, seed=17 + ntax, data=data, check=not with_data)
    ls = larget_simon(c, weight=thin)
    ls.setTuningParameter(2.0)
    if with_data:
        ls.setLikelihoodHeating()
        ls.setPower(0.0)
    c.finalize()
    draws = c.sample(2000, 1, lambda: (topology(c.tree), sum(edge_lengths(c.tree))))
    counts = collections.Counter(t for t, _ in draws)
    assert len(counts) == {4: 3, 5: 15}[ntax]
    assert scipy.stats.chisquare(list(counts.values())).pvalue > ALPHA
    tree_length = scipy.stats.gamma(2 * ntax - 3, scale=0.1)
    assert scipy.stats.kstest([x for _, x in draws], tree_length.cdf).pvalue > ALPHA
    assert 0.2 < ls.getNumAccepts() / ls.getNumAttempts() < 0.95


def test_the_reference_distribution_is_honoured_as_a_working_prior():
    # Standard heating at power 0: the target is the reference distribution
    # alone. Around a 4-taxon focal tree whose split is kept with probability
    # 0.6, each other topology has probability 0.2.
    focal = make_tree("(1:0.1,2:0.1,(3:0.1,4:0.1):0.6)")
    ref = S.FocalTreeTopoProbCalculatorBase(focal)
    ref.setDefaultEdgeLenDist(K.ExponentialDistBase(10.0))
    c = prior_chain(FOUR, seed=5)
    ls = larget_simon(c, weight=100)
    ls.setTuningParameter(2.0)
    ls.setPower(0.0)
    with pytest.raises(Exception, match="cannot be sampled: under standard heating at power 0"):
        c.finalize()
        ls.update()
    ls.setUseWorkingPrior(True)
    ls.setPower(0.5)
    with pytest.raises(Exception, match="no reference distribution"):
        ls.update()
    ls.setPower(0.0)
    ls.setReferenceDistribution(ref)
    assert ls.recalcWorkingPrior() == pytest.approx(sum(ref.calcTopologyLnProb(c.tree, True)))
    kept = frozenset([frozenset([2, 3])])
    draws = c.sample(3000, 1, lambda: topology(c.tree) == kept)
    n_kept = sum(draws)
    assert scipy.stats.binomtest(n_kept, len(draws), 0.6).pvalue > ALPHA


def test_a_rejected_proposal_restores_tree_prior_and_arrays():
    truth = "(1:0.05,2:0.3,((3:0.2,4:0.05):0.3,(5:0.1,6:0.25):0.2):0.15)"
    c = prior_chain("(1:0.1,2:0.1,((3:0.1,5:0.1):0.1,(4:0.1,6:0.1):0.1):0.1)", data=simulated(truth, 400, 9), seed=8)
    ls = larget_simon(c)
    ls.setTuningParameter(1.0)
    c.finalize()
    c.chain.refreshLastLnLike()
    rejected = changed = 0
    for _ in range(300):
        text, prior, topology_before = newick(c.tree), c.jpm.getLogJointPrior(), topology(c.tree)
        held = c.chain.getLastLnLike()
        evals = c.likelihood.getNumLikelihoodEvals()
        accepts = ls.getNumAccepts()
        c.chain.updateAllUpdaters()  # with the chain check after the move
        if ls.getNumAccepts() > accepts:
            changed += topology(c.tree) != topology_before
        else:
            rejected += 1
            assert newick(c.tree) == text
            assert c.jpm.getLogJointPrior() == pytest.approx(prior, abs=1e-9)
            assert c.chain.getLastLnLike() == held
        # One evaluation per proposal, none for a rejection.
        assert c.likelihood.getNumLikelihoodEvals() == evals + 1
    assert rejected > 50 and changed > 0
    assert c.chain.getNumChainChecks() == 300


def test_a_star_tree_takes_the_star_proposal():
    c = prior_chain(STAR, data=simulated(STAR, 100, 4), seed=21)
    ls = larget_simon(c)
    ls.setSaveDebugInfo(True)
    c.finalize()
    c.chain.refreshLastLnLike()
    for _ in range(30):
        before = edge_lengths(c.tree)
        accepted = ls.update()
        after = edge_lengths(c.tree)
        assert not ls.topologyChanged() and topology(c.tree) == frozenset()
        m = re.fullmatch(r"LS: (\S+) -> (\S+) \((accepted|rejected)\)", ls.getDebugInfo())
        assert m and (m.group(3) == "accepted") == accepted
        if accepted:
            moved = [i for i in range(len(before)) if before[i] != after[i]]
            assert len(moved) <= 1
            if moved:
                ratio = after[moved[0]] / before[moved[0]]
                assert math.exp(-0.1) <= ratio < math.exp(0.1)
                assert float(m.group(1)) == pytest.approx(before[moved[0]], abs=1e-5)
        else:
            assert after == before


def test_debug_text_of_the_default_proposal():
    c = prior_chain(FIVE, data=simulated(FIVE, 50, 2))
    ls = larget_simon(c)
    ls.setSaveDebugInfo(True)
    c.finalize()
    c.chain.refreshLastLnLike()
    ls.update()
    text = ls.getDebugInfo()
    assert re.match(r"(ACCEPT|REJECT), prev_ln_like = -\d+\.\d{5}, getLastLnLike\(\) = ", text)
    assert re.search(r"topology (un)?changed, case = ([1-9]|1[0-2]), x=", text)
    assert "\n  prev_posterior = " in text and "\n  curr_posterior = " in text
    assert re.search(r"\n  prev_likelihood_root = (\d+|NULL)\n  curr_likelihood_root = \d+$", text)
