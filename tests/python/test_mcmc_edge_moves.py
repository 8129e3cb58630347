"""The edge move and the tree scaler: prior-only chains leave the edge
lengths at their priors (edge classes counted as the joint prior counts them,
per-edge parameters, tree length priors, working priors and heating), chains
on data mixing every move with the slice-sampled parameters pass the chain
check after every update, and the refusals."""
import numpy as np
import pytest
import scipy.stats

import _Kindrel as K
import _Tovask as T
import _Sorvanta as S

from mcmc_support import Chain, edge_lengths, preorder
from moves_support import add_move, assert_follow, edge_priors, gtr

# Six taxa; taxon 1 is the root tip, so the subroot's edge is taxon 1's.
TREE6 = "(1:0.1,2:0.1,((3:0.1,4:0.1):0.1,(5:0.1,6:0.1):0.1):0.1)"
LOT_A, LOT_M = 397204094, 2**31 - 1
NSITES = 300


def classes(tree):
    """Per edge (preorder after the root): whether the joint prior counts it external."""
    return np.array([nd.isTip() or nd.getParent().getParent() is None for nd in list(preorder(tree))[1:]])


def prior_chain(model, seed, edge=True, scaler=True):
    c = Chain(model, TREE6, seed=seed).add_model()
    if edge:
        add_move(c, S.EdgeMove(), "edge_move", weight=18, tuning=4.0)
    if scaler:
        add_move(c, S.TreeScalerMove(), "tree_scaler")
    return c.finalize()


@pytest.mark.parametrize("per_edge", [False, True], ids=["class-priors", "per-edge-priors"])
def test_edge_lengths_follow_separate_internal_and_external_priors(per_edge):
    m = edge_priors(gtr(), 5.0, 20.0)
    if per_edge:
        m.setEdgeSpecificParams(True)
        m.fixEdgeLengths()  # their slice samplers stay out: the move alone
    c = prior_chain(m, seed=11, scaler=not per_edge)
    ext = classes(c.tree)
    x = np.array(c.sample(1500, 10, lambda: edge_lengths(c.tree)))
    internal, external = scipy.stats.expon(scale=0.2), scipy.stats.expon(scale=0.05)
    # The subroot's edge (first after the root) is external, alone and pooled.
    assert ext[0]
    assert_follow([x[:, ~ext].ravel(), x[:, ext].ravel(), x[:, 0]], [internal, external, external])


def tree_length_chain(tld, seed, model=None, newick=TREE6, data=None):
    """A chain under the tree length prior tld (no edge-length parameters)."""
    m = model if model is not None else gtr()
    m.setTreeLengthPrior(tld)
    c = Chain(m, newick, data=data, seed=seed)
    c.likelihood.setTreeLengthPrior(tld)  # addMCMCUpdaters looks for it there
    return c.add_model()


@pytest.mark.parametrize("prior, moves, shape, rate", [
    ("tree-length", "scaler", 3.0, 10.0),
    ("tree-length", "both", 3.0, 10.0),
    ("iid", "scaler", 9.0, 10.0),  # a sum of 9 exponential lengths of rate 10
], ids=["tld-scaler", "tld-both", "iid-scaler"])
def test_the_tree_length_follows_its_gamma(prior, moves, shape, rate):
    if prior == "tree-length":
        c = tree_length_chain(S.TreeLengthDistBase(3.0, 10.0, 1.0, 1.0), seed=21)
    else:
        c = Chain(edge_priors(gtr(), 10.0), TREE6, seed=21).add_model()
    if moves == "both":
        add_move(c, S.EdgeMove(), "edge_move", weight=18, tuning=4.0)
    add_move(c, S.TreeScalerMove(), "tree_scaler", weight=4, tuning=3.0)
    c.finalize()
    x = c.sample(2000, 10, lambda: sum(edge_lengths(c.tree)))
    assert_follow([x], [scipy.stats.gamma(shape, scale=1.0 / rate)])


def test_working_priors_and_heating_shape_the_target():
    """Standard heating at power 1/2 with working priors: prior^(1/2) x working
    prior^(1/2). Exponential edges of rates 10 and 3 give rate 6.5; gamma
    tree lengths of (3, 10) and (5, 2) give (4, 6)."""
    m = edge_priors(gtr(), 10.0)
    c = Chain(m, TREE6, seed=31).add_model()
    for u in c.chain.getEdgeLenParams():  # the master parameter
        u.setUseWorkingPrior(True)
        u.setWorkingPrior(K.ExponentialDistBase(3.0))
    moves = [add_move(c, S.EdgeMove(), "edge_move", weight=18, tuning=4.0),
             add_move(c, S.TreeScalerMove(), "tree_scaler")]
    for mv in moves:
        mv.setUseWorkingPrior(True)
        mv.setPower(0.5)
    c.finalize()
    x = np.array(c.sample(1500, 10, lambda: edge_lengths(c.tree)))
    assert_follow([x.ravel()], [scipy.stats.expon(scale=1 / 6.5)])

    c = tree_length_chain(S.TreeLengthDistBase(3.0, 10.0, 1.0, 1.0), seed=32)
    scaler = add_move(c, S.TreeScalerMove(), "tree_scaler", weight=4, tuning=3.0)
    scaler.setUseWorkingPrior(True)
    scaler.setPower(0.5)
    c.finalize()
    with pytest.raises(Exception, match="setTreeLengthRefDist"):
        scaler.update()
    c.likelihood.setTreeLengthRefDist(S.TreeLengthDistBase(5.0, 2.0, 1.0, 1.0))
    x = c.sample(2000, 10, lambda: sum(edge_lengths(c.tree)))
    assert_follow([x], [scipy.stats.gamma(4.0, scale=1.0 / 6.0)])


def simulated_matrix(tmp_path, newick, nsites, seed, name="sim.nex"):
    pm = S.PartitionModelBase()
    sim_model = gtr()
    sim_model.setNGammaRates(4)
    sim_model.setShape(0.5)
    pm.addModel(sim_model)
    tree = Chain(sim_model, newick).tree
    L = S.TreeLikelihoodBase(pm)
    L.prepareForSimulation(tree)
    sim = S.SimDataBase()
    L.simulateFirst(sim, tree, K.LotBase(seed), nsites)
    path = str(tmp_path / name)
    sim.saveToNexusFile(path, ["t%d" % i for i in range(1, 7)], "dna", ["A", "C", "G", "T"])
    reader = T.NexusReaderBase(-1)
    reader.readFile(path)
    return T.getLastNexusDiscreteMatrix(reader, False)


def data_model(arrangement):
    m = gtr(freqs=(0.25, 0.25, 0.25, 0.25), rates=[1.0] * 6)
    m.setNGammaRates(4)
    m.setShape(0.5)
    m.setDiscreteGammaShapePrior(K.ExponentialDistBase(1.0))
    m.setRelRatePrior(K.DirichletDistBase([1.0] * 6))
    m.setStateFreqPrior(K.DirichletDistBase([1.0] * 4))
    if arrangement != "tree-length":
        edge_priors(m, 10.0, 20.0)
    if arrangement == "per-edge":
        m.setEdgeSpecificParams(True)
        m.setEdgeLenHyperPrior(K.InverseGammaDistBase(2.1, 1.0 / 1.1))
    return m


def partitioned_chain(m, newick, matrix):
    """Two subsets with sites alternating: m and an HKY, with the moves of
    the subset relative rates and of the HKY's frequencies."""
    c = Chain(m, newick, seed=42)
    hky = S.HKYModelBase()
    hky.setKappaPrior(K.ExponentialDistBase(0.5))
    hky.setStateFreqPrior(K.DirichletDistBase([1.0] * 4))
    c.partition.addModel(hky)
    c.use_partitioned_data(matrix, [i % 2 for i in range(NSITES)])
    c.add_model()
    c.chain.addMCMCUpdaters(hky, c.tree, c.likelihood, c.lot, 0, 1, 1)
    c.jpm.addMultivariateDistribution("subset_relrates", K.RelRateDistBase([1.0, 1.0], [0.5, 0.5]), [1.0, 1.0])
    sub = add_move(c, S.SubsetRelRatesMove(), "subset_relrates")
    sub.setPartitionModel(c.partition)
    sub.setDimension(2)
    add_move(c, S.StateFreqMove(), "2_state_freqs", model=hky)
    return c


@pytest.mark.parametrize("arrangement", ["class", "per-edge", "tree-length", "partitioned"])
def test_chains_on_data_pass_the_check_after_every_update(tmp_path, arrangement):
    """Every move of this file and the slice-sampled parameters on data: after
    each update no cached array is left, the held log-likelihood is a fresh
    one and the joint prior's total is its terms' sum."""
    matrix = simulated_matrix(tmp_path, TREE6, NSITES, seed=41)
    newick = "(1:0.05,2:0.2,((3:0.1,4:0.3):0.05,(5:0.1,6:0.02):0.2):0.1)"
    m = data_model(arrangement)
    if arrangement == "partitioned":
        c = partitioned_chain(m, newick, matrix)
    elif arrangement == "tree-length":
        c = tree_length_chain(S.TreeLengthDistBase(1.0, 2.0, 1.0, 1.0), 42, m, newick, matrix)
    else:
        c = Chain(m, newick, data=matrix, seed=42).add_model()
    add_move(c, S.EdgeMove(), "edge_move", weight=3)
    add_move(c, S.TreeScalerMove(), "tree_scaler")
    add_move(c, S.RelRatesMove(), "1_relrates")
    add_move(c, S.StateFreqMove(), "1_state_freqs")
    c.finalize()
    for _ in range(60):
        c.chain.updateAllUpdaters()
    n = sum(u.getWeight() for u in c.chain.getAllUpdaters())
    assert c.chain.getNumChainChecks() == 60 * n
    for u in c.chain.getMoves():  # both outcomes were checked
        assert 0 < u.getNumAccepts() < u.getNumAttempts(), u.getName()
    assert c.chain.getLastLnLike() < 0.0


def lot_seed_with_zero_uniform(k):
    """A seed whose k-th uniform is exactly 0."""
    return pow(LOT_A, -k, LOT_M)


@pytest.mark.parametrize("move, k", [(S.EdgeMove, 3), (S.TreeScalerMove, 2)], ids=["edge", "scaler"])
def test_a_uniform_of_zero_never_accepts_a_state_outside_the_support(move, k):
    """Edge lengths under a narrow uniform prior: every proposal leaves its
    support (log zero), and the acceptance uniform is exactly 0."""
    m = gtr()
    m.setInternalEdgeLenPrior(K.UniformDistBase(0.0999, 0.1001))
    m.setExternalEdgeLenPrior(K.UniformDistBase(0.0999, 0.1001))
    c = Chain(m, TREE6, seed=1).add_model()
    mv = add_move(c, move(), "mv", tuning=2.0)
    c.finalize()
    before, prior = edge_lengths(c.tree), c.jpm.getLogJointPrior()
    c.lot.setSeed(lot_seed_with_zero_uniform(k))
    assert not mv.update()
    assert edge_lengths(c.tree) == before
    assert c.jpm.getLogJointPrior() == pytest.approx(prior, abs=1e-9)
    c.chain.runChainCheck("uniform of zero")


def test_refusals():
    # No edge-length prior at all: neither parameters nor a tree length prior.
    c = Chain(gtr(), TREE6)
    edge = add_move(c, S.EdgeMove(), "edge_move")
    scaler = add_move(c, S.TreeScalerMove(), "tree_scaler")
    c.finalize()
    for mv in (edge, scaler):
        with pytest.raises(Exception, match="no prior applies to the edge lengths"):
            mv.update()
    assert (S.EdgeMove().getTuningParameter(), S.TreeScalerMove().getTuningParameter()) == (1.0, 0.5)
    for cls in (S.EdgeMove, S.TreeScalerMove, S.DirichletMove, S.RelRatesMove, S.StateFreqMove, S.SubsetRelRatesMove):
        u = cls()
        assert isinstance(u, S.MCMCUpdaterBase) and isinstance(u, S.AdHocDensityBase) and u.isMove()
        assert isinstance(u, S.DirichletMove) == cls.__name__.endswith(("DirichletMove", "RatesMove", "FreqMove"))
    c = prior_chain(edge_priors(gtr(), 10.0), seed=3)
    edge, scaler = c.chain.getMoves()
    before = edge_lengths(c.tree)
    for mv in (edge, scaler):
        for bad in (0.0, -1.0, float("nan"), float("inf")):
            with pytest.raises(Exception, match="lambda"):
                mv.setTuningParameter(bad)
        # A flat target on lengths cannot be sampled.
        mv.setPower(0.0)
        with pytest.raises(Exception, match="cannot be sampled"):
            mv.update()
        # A working prior needs its reference density: here the move's own.
        mv.setUseWorkingPrior(True)
        with pytest.raises(Exception, match="setReferenceDistribution"):
            mv.update()
    assert edge_lengths(c.tree) == before
