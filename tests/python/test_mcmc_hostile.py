"""Hostile call sequences on the MCMC layer: single odd calls and sequences of
ordinary calls (changes from Python between sweeps and between direct
updates, chains sharing updaters, heating switched mid-run, misnamed moves,
the posterior-mode search on odd chains). After each the chain either raises
a clear error or holds the true log-likelihood and log prior, checked
against fresh computations (the chain check and a second likelihood)."""
import numpy as np
import pytest
import scipy.stats as st

import _Gaverin as G
import _Kindrel as K
import _Sorvanta as S

from mcmc_support import Chain, hky_with_priors, make_tree, preorder
from moves_support import add_move
from topo_support import bush, larget_simon, simulated

EIGHT = "(1:0.1,2:0.1,((3:0.1,4:0.12):0.05,((5:0.1,6:0.2):0.07,(7:0.03,8:0.1):0.04):0.06):0.08)"
SWEEPS = 8


hky = hky_with_priors


def with_hyperprior():
    m = hky()
    m.setEdgeLenHyperPrior(K.InverseGammaDistBase(2.1, 0.9))
    return m


def moves(c, kinds=("ls", "edge", "scaler")):
    for k in kinds:
        if k == "ls":
            larget_simon(c, name="ls")
        elif k == "bush":
            bush(c, name="bush")
        else:
            add_move(c, S.EdgeMove() if k == "edge" else S.TreeScalerMove(), k)
    return c


def data_chain(model=None, kinds=("ls", "edge", "scaler"), seed=5, add=True):
    """HKY+G on 8 taxa and 200 simulated sites; the chain check (from
    finalize) compares the held log-likelihood and the joint prior with fresh
    computations after every update of a sweep."""
    c = Chain(model if model is not None else hky(), EIGHT, data=simulated(EIGHT, 200, 11, 4), seed=seed)
    if add:
        moves(c.add_model(), kinds)
    return c


def sweep(c, n=SWEEPS):
    for _ in range(n):
        c.chain.updateAllUpdaters()


def keys(jpm):
    return [line.split()[0] for line in jpm.debugPriorBreakdown(None, None, None).splitlines()[3:-3]]


@pytest.mark.parametrize("how", ["addMCMCUpdaters twice", "caller's terms, then addMCMCUpdaters"])
def test_a_prior_key_added_again_replaces_its_term(how):
    """A second term under a key counted in the total while every report
    reached only the newer one: the older stayed at its first value."""
    c = data_chain(add=False)
    if how.startswith("caller"):
        c.jpm.addInternalEdgelenDistribution("internal_edgelen", K.ExponentialDistBase(3.0), c.tree)
        c.jpm.addUnivariateDistribution("1_kappa", K.ExponentialDistBase(3.0), 2.0)
    else:
        c.add_model()
    moves(c.add_model()).finalize()
    sweep(c)  # the chain check raises at a stale term
    assert sorted(keys(c.jpm)) == sorted(set(keys(c.jpm)))
    c.chain.runChainCheck("end")


def move(c, name):
    return next(u for u in c.chain.getMoves() if u.getName() == name)


def between_direct_updates(change):
    """A change from Python before each of a move's direct updates."""
    def run(c):
        for i in range(12):
            change(c, i)
            move(c, ("ls", "edge", "scaler")[i % 3]).update()
            c.chain.runChainCheck("direct update")
    return run


def stretch_an_edge(c, i):
    nd = list(preorder(c.tree))[1 + i % 13]
    nd.setEdgeLen(nd.getEdgeLen() * 1.7)


def power_zero_then_one(c):
    ups = list(c.chain.getAllUpdaters())
    for u in ups:
        u.setLikelihoodHeating()
        u.setPower(0.0)
    sweep(c, 3)
    for u in ups:
        u.setPower(1.0)
    sweep(c)


def one_move_at_power_zero(c):
    for u in c.chain.getAllUpdaters():
        u.setLikelihoodHeating()
    ls = move(c, "ls")
    ls.setPower(0.0)
    sweep(c)
    for _ in range(10):
        ls.update()
        assert c.chain.getLastLnLike() == pytest.approx(c.fresh_lnl(), abs=1e-9)


def another_chain_on_the_model(c):
    """A second chain sharing the model and likelihood changes kappa."""
    other = S.MCMCChainManagerBase(S.JointPriorManagerBase())
    other.addMCMCUpdaters(c.model, c.tree, c.likelihood, K.LotBase(9), 0, 1, 0)
    other.finalize()
    sweep(c, 2)
    other.updateAllUpdaters()


def other_data_as_many_patterns(c):
    sim = simulated(EIGHT, 200, 33, 4)
    n = c.likelihood.getNPatterns()
    for L in (c.likelihood, c.reference):
        L.copyDataFromSimData(sim)
    assert c.likelihood.getNPatterns() == n
    c.likelihood.prepareForLikelihood(c.tree)
    sweep(c, 2)


@pytest.mark.parametrize("sequence", [
    between_direct_updates(stretch_an_edge),
    between_direct_updates(lambda c, i: c.model.setKappa(1.5 + i)),
    power_zero_then_one,
    one_move_at_power_zero,
    another_chain_on_the_model,
    other_data_as_many_patterns,
], ids=["setEdgeLen", "setKappa", "power-0-then-1", "one-move-at-power-0", "another-chain", "other-data"])
def test_the_held_log_likelihood_is_never_of_another_state(sequence):
    """Moves compared against a log-likelihood of another state: one held
    before a change from Python between direct updates, or the 0.0 that an
    updater at power 0 handed the chain, once the power was back at 1 or for
    the next move at power 1, or one of the data copied before, when the new
    copy held as many patterns."""
    c = data_chain().finalize()
    sweep(c, 2)
    sequence(c)
    assert c.chain.getLastLnLike() == pytest.approx(c.fresh_lnl(), abs=1e-9)


def terms(jpm):
    """key -> log density, from the breakdown."""
    return {line.split()[0]: float(line.split()[1])
            for line in jpm.debugPriorBreakdown(None, None, None).splitlines()[3:-3]}


def edge_classes(tree):
    """(internal, external) edge lengths as the joint prior counts them."""
    internal, external = [], []
    for nd in list(preorder(tree))[1:]:
        sub = nd.getParent().getParent() is None
        (internal if nd.getLeftChild() is not None and not sub else external).append(nd.getEdgeLen())
    return internal, external


def gtr_fixed():
    m = S.GTRModelBase()
    m.setExternalEdgeLenPrior(K.ExponentialDistBase(10.0))
    m.setInternalEdgeLenPrior(K.ExponentialDistBase(10.0))
    m.setRelRatePrior(K.DirichletDistBase([3.0] * 6))
    m.setStateFreqPrior(K.DirichletDistBase([2.0] * 4))
    m.fixRelRates()
    m.fixStateFreqs()
    return m


def fixed_kappa():
    m = hky()
    m.fixKappa()
    return m


def exp10(x):
    return float(np.sum(st.expon(scale=0.1).logpdf(x)))


@pytest.mark.parametrize("model, change, key, want", [
    (fixed_kappa, lambda c: c.model.setKappa(5.0), "1_kappa", lambda c: -5.0),
    (hky, lambda c: c.model.setShape(3.0), "1_gamma_shape", lambda c: -c.model.getShape()),
    (gtr_fixed, lambda c: c.model.setRelRates([1.0, 2.0, 3.0, 4.0, 5.0, 6.0]), "1_relrates",
     lambda c: st.dirichlet([3.0] * 6).logpdf(np.arange(1.0, 7.0) / 21.0)),
    (gtr_fixed, lambda c: c.model.setNucleotideFreqs(0.4, 0.3, 0.2, 0.1), "1_state_freqs",
     lambda c: st.dirichlet([2.0] * 4).logpdf([0.4, 0.3, 0.2, 0.1])),
    (hky, lambda c: list(preorder(c.tree))[4].setEdgeLen(0.9), "internal_edgelen",
     lambda c: exp10(edge_classes(c.tree)[0])),
    (with_hyperprior, lambda c: c.updater("edgelen_hyper").sendCurrValueToModel(5.0), "external_edgelen",
     lambda c: float(np.sum(st.expon(scale=5.0).logpdf(edge_classes(c.tree)[1])))),
], ids=["fixed-kappa", "shape", "fixed-gtr-rates", "fixed-freqs", "setEdgeLen", "hyperparameter"])
def test_prior_terms_follow_values_set_from_python(model, change, key, want):
    """Values set from Python between sweeps stayed in the joint prior at
    their old values: a fixed parameter's for good, the others until their
    next update (the moves before it compared against the stale total)."""
    c = data_chain(model(), kinds=("edge",)).finalize()
    sweep(c, 2)
    change(c)
    for u in c.chain.getAllUpdaters():  # none of them reports a value again
        u.fixParameter()
    sweep(c, 1)
    assert terms(c.jpm)[key] == pytest.approx(want(c), abs=1e-5)
    for u in c.chain.getAllUpdaters():
        u.freeParameter()
    sweep(c)  # the chain check compares every term with the state


def test_a_topology_change_from_python_reaches_the_topology_prior():
    c = data_chain(kinds=("ls", "bush"), add=False)
    c.jpm.addInternalEdgelenDistribution("internal_edgelen", K.ExponentialDistBase(10.0), c.tree)
    c.jpm.addExternalEdgelenDistribution("external_edgelen", K.ExponentialDistBase(10.0), c.tree)
    prior = S.PolytomyTopoPriorCalculatorBase()
    prior.choosePolytomyPrior()
    prior.setC(2.0)
    c.jpm.addTopologyDistribution("tree_topology", prior, c.tree)
    moves(c, ("ls", "bush")).finalize()
    sweep(c, 3)
    G.TreeManipBase(c.tree).deleteRandomInternalEdge(c.lot)
    for u in c.chain.getAllUpdaters():
        u.fixParameter()
    sweep(c, 1)
    assert terms(c.jpm)["tree_topology"] == pytest.approx(prior.GetLnTopoProb(c.tree), abs=1e-5)
    assert c.chain.getLastLnLike() == pytest.approx(c.fresh_lnl(), abs=1e-9)


def test_an_updater_serves_one_chain():
    """In a second chain an updater handed its log-likelihoods to the chain
    finalized last, and the first compared against values it never got."""
    c = data_chain().finalize()
    second = S.MCMCChainManagerBase(S.JointPriorManagerBase())
    edge = move(c, "edge")
    second.addMove(edge)
    with pytest.raises(Exception, match="belongs to another chain manager"):
        second.finalize()
    sweep(c)
    # Once the first chain lets it go, another may take it.
    c.chain.clear()
    d = data_chain(kinds=())
    add_move(d, edge, "edge")
    d.finalize()
    sweep(d)
    assert d.chain.getLastLnLike() == pytest.approx(d.fresh_lnl(), abs=1e-9)


def misnamed_freq_move(c):
    return add_move(c, S.StateFreqMove(), "state_freqs")  # the model's key is "1_state_freqs"


def kappa_param_of_its_own(c):
    k = S.KappaParam()
    k.setPrior(K.GammaDistBase(50.0, 0.02))
    return add_move(c, k, "kappa")  # wired as a move is: only the sweep's order differs


@pytest.mark.parametrize("make", [misnamed_freq_move, kappa_param_of_its_own])
def test_an_updater_whose_name_keys_no_prior_term_is_refused(make):
    """Such an updater sampled a flat prior whatever prior it was given (the
    frequencies spread as under Dirichlet(1, 1, 1, 1) while their term, of
    Dirichlet(20, ...), stayed at the start values; without data the kappa
    slice stepped out a million times on the flat tail)."""
    c = data_chain(kinds=())
    u = make(c)
    c.finalize()
    freqs, kappa = list(c.model.getStateFreqs()), c.model.getKappa()
    with pytest.raises(Exception, match="has no prior term: its name is the key"):
        u.update()
    assert list(c.model.getStateFreqs()) == freqs and c.model.getKappa() == kappa


def test_parameters_of_a_replaced_model_are_refused():
    """After replaceModel the parameters kept writing into the old model,
    which the likelihood no longer used: kappa wandered under its prior alone
    while the likelihood stayed at the new model's values."""
    c = data_chain(kinds=())
    add_move(c, S.StateFreqMove(), "1_state_freqs")
    c.finalize()
    sweep(c, 2)
    new = S.PartitionModelBase()
    new.addModel(hky(kappa=9.0))
    c.likelihood.replaceModel(new)
    old = (c.model.getKappa(), c.model.getShape(), list(c.model.getStateFreqs()))
    for u in c.chain.getAllUpdaters():
        if u.getName() != "master_edgelen":
            with pytest.raises(Exception, match="its model is not a model of its tree likelihood"):
                u.update()
    assert (c.model.getKappa(), c.model.getShape(), list(c.model.getStateFreqs())) == old


def huge_tuning(name):
    def set_up(c):
        move(c, name).setTuningParameter(1e6)
    return set_up


def tiny_target(c):
    c.chain.setAdapting(True)
    c.chain.setTargetAcceptanceRate(1e-300)


@pytest.mark.parametrize("set_up", [huge_tuning("edge"), huge_tuning("scaler"), tiny_target],
                         ids=["edge-move-lambda-1e6", "tree-scaler-lambda-1e6", "adapting-to-1e-300"])
def test_proposals_of_infinite_lengths_are_rejected(set_up):
    """A factor exp(lambda(u - 0.5)) that overflows gave an infinite edge,
    which the edge move accepted (its log Hastings ratio is +inf) and on
    which the tree scaler's likelihood failed; adaptation towards a tiny
    target drove the tuning values to infinity, the Larget-Simon one past
    its bound, and the path lengths to NaN."""
    c = data_chain().finalize()
    set_up(c)
    for _ in range(25):
        c.chain.updateAllUpdaters()
        assert all(np.isfinite([nd.getEdgeLen() for nd in preorder(c.tree)][1:]))
    for u in c.chain.getMoves():
        assert 0.0 < u.getTuningParameter() < np.inf
    assert move(c, "ls").getTuningParameter() <= 1000.0
    assert c.chain.getLastLnLike() == pytest.approx(c.fresh_lnl(), abs=1e-9)


def test_the_posterior_mode_of_subset_rates_keeps_their_weighted_mean():
    """The search took the subset rates (whose mean weighted by the subsets'
    shares of sites is 1) for a simplex like the GTR rates: it set them to sum
    to 1, and their prior refused them. Prior only, the mode of the weighted
    rates is the Dirichlet mode (alpha - 1)/(sum alpha - n)."""
    props, alpha = [0.2, 0.3, 0.5], [2.0, 3.0, 5.0]
    c = Chain(S.JCModelBase(), EIGHT, seed=3)
    for _ in props[1:]:
        c.partition.addModel(S.JCModelBase())
    c.partition.setNumSitesVect([20, 30, 50])
    prior = K.RelRateDistBase(alpha, props)
    c.jpm.addMultivariateDistribution("subset_relrates", prior, [1.0, 1.0, 1.0])
    mv = add_move(c, S.SubsetRelRatesMove(), "subset_relrates")
    mv.setPartitionModel(c.partition)
    mv.setDimension(3)
    mv.setMultivarPrior(prior)
    c.finalize()
    c.chain.praxisLocatePosteriorMode()
    rates = np.array([c.partition.getSubsetRelRate(i) for i in range(3)])
    assert rates @ props == pytest.approx(1.0, abs=1e-12)
    assert rates * props == pytest.approx(np.array([1.0, 2.0, 4.0]) / 7.0, abs=1e-4)
    c.chain.updateAllUpdaters()


@pytest.mark.parametrize("kind", ["ls", "edge", "scaler"])
def test_moves_on_a_tree_without_edge_lengths_say_so(kind):
    """The Larget-Simon move scaled the unset lengths (the largest double)
    to infinity and raised about a NaN log prior."""
    m = S.JCModelBase()
    m.setExternalEdgeLenPrior(K.ExponentialDistBase(10.0))
    m.setInternalEdgeLenPrior(K.ExponentialDistBase(10.0))
    c = Chain(m, "(1,2,(3,4),(5,6))", seed=3).add_model()
    moves(c, (kind,)).finalize()
    before = c.tree.makeNewick(17)
    with pytest.raises(Exception, match="no edge lengths"):
        c.chain.updateAllUpdaters()
    assert c.tree.makeNewick(17) == before


@pytest.mark.parametrize("model, name", [(hky, "1_kappa"), (hky, "1_gamma_shape"), (with_hyperprior, "edgelen_hyper")])
def test_a_slice_after_edges_set_from_python_is_cut_at_the_new_density(model, name):
    """A draw's first evaluation, at the starting value, read the arrays left
    on the tree from before the edge lengths were set: cut at the old,
    higher density, the slice held no other point and the draw gave back its
    start after ten thousand evaluations."""
    c = data_chain(model(), kinds=()).finalize()
    sweep(c, 2)
    for nd in list(preorder(c.tree))[1:]:
        nd.setEdgeLen(nd.getEdgeLen() * 6.0)
    u = c.updater(name)
    s = u.getSliceSampler()
    evals = s.getNumFuncEvals()
    u.update()
    assert s.getNumFuncEvals() - evals < 100
    assert u.getLnLike() == pytest.approx(c.fresh_lnl(), abs=1e-9)
    assert s.getSliceYValue() < u.getLnLike() + c.jpm.getLogJointPrior()


@pytest.mark.parametrize("other, match", [("tree", "works on another tree than"),
                                          ("likelihood", "uses another tree likelihood than")])
def test_a_chain_refuses_updaters_on_another_state(other, match):
    """A move on another tree (or with another likelihood) than the rest of
    the chain handed the chain log-likelihoods of its own state: the chain
    then held a value that was not its tree's."""
    c = data_chain()
    edge = S.EdgeMove()
    edge.setName("stray")
    edge.setTree(make_tree(EIGHT) if other == "tree" else c.tree)
    edge.setTreeLikelihood(c.reference if other == "likelihood" else c.likelihood)
    edge.setLot(c.lot)
    edge.setModel(c.model)
    c.chain.addMove(edge)
    with pytest.raises(Exception, match=match):
        c.chain.finalize()


@pytest.mark.parametrize("other, match", [
    ("tree", "works on another tree than"),
    ("likelihood", "uses another tree likelihood than"),
])
def test_an_updater_set_to_another_state_after_finalize_is_refused(other, match):
    """Set to another tree after finalize, the edge move compared its tree's
    log-likelihood with the chain's and handed it to the chain on acceptance."""
    c = data_chain().finalize()
    sweep(c, 1)
    edge = c.updater("edge")
    if other == "tree":
        t = make_tree(c.tree.makeNewick(17))
        c.reference.prepareForLikelihood(t)
        edge.setTree(t)
    else:
        edge.setTreeLikelihood(c.reference)
    for update in (edge.update, c.chain.updateAllUpdaters):
        with pytest.raises(Exception, match=match):
            update()
