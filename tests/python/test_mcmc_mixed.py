"""Every kind of updater in one chain under the chain check: the topology
moves (Larget-Simon, bush under the polytomy prior), the edge move, the tree
scaler, the Dirichlet moves of exchange rates, state frequencies and subset
relative rates, and the slice-sampled gamma shape, pinvar, kappa, state
frequencies and edge-length hyperparameter, on a two-subset partition of the
8-taxon reference alignment. After every update no cached array is left, the
held log-likelihood equals a fresh computation and the joint prior's running
total equals its terms recomputed; at full power, at power 0 (the prior
alone) and heated."""
import collections
import os

import pytest

import _Kindrel as K
import _Sorvanta as S

from mcmc_support import Chain, read_matrix
from moves_support import add_move
from topo_support import bush, clades, larget_simon, polytomy_prior

# 8 taxa, 400 sites; the first 150 sites form subset 1 (GTR+I+G4), the rest subset 2 (HKY).
DATA_FILE = os.path.join("reference", "hky_gamma_8taxa.nex")
NSITES, FIRST = 400, 150
START = "(1:0.1,2:0.1,(3:0.1,4:0.1,5:0.1):0.1,6:0.1,(7:0.1,8:0.1):0.1)"  # two polytomies


def gtr_subset():
    m = S.GTRModelBase()
    m.setNGammaRates(4)
    m.setShape(0.5)
    m.setDiscreteGammaShapePrior(K.ExponentialDistBase(1.0))
    m.setPinvarModel()
    m.setPinvar(0.2)
    m.setPinvarPrior(K.BetaDistBase(1.0, 2.0))
    m.setRelRatePrior(K.DirichletDistBase([1.0] * 6))
    m.setStateFreqPrior(K.DirichletDistBase([1.0] * 4))
    m.setExternalEdgeLenPrior(K.ExponentialDistBase(10.0))
    m.setInternalEdgeLenPrior(K.ExponentialDistBase(10.0))
    m.setEdgeLenHyperPrior(K.InverseGammaDistBase(2.1, 1.0 / 1.1))
    return m


def hky_subset():
    m = S.HKYModelBase()
    m.setKappa(3.0)
    m.setKappaPrior(K.ExponentialDistBase(0.5))
    m.setStateFreqParamPrior(K.GammaDistBase(1.0, 1.0))  # slice-sampled, unnormalised
    return m


def mixed_chain(seed):
    matrix = read_matrix(DATA_FILE)
    gtr, hky = gtr_subset(), hky_subset()
    c = Chain(gtr, START, seed=seed)
    c.partition.addModel(hky)
    c.use_partitioned_data(matrix, [0 if i < FIRST else 1 for i in range(NSITES)])
    c.add_model()
    c.chain.addMCMCUpdaters(hky, c.tree, c.likelihood, c.lot, 0, 1, 1)
    props = [FIRST / NSITES, 1.0 - FIRST / NSITES]
    c.jpm.addMultivariateDistribution("subset_relrates", K.RelRateDistBase([1.0, 1.0], props), [1.0, 1.0])
    c.jpm.addTopologyDistribution("tree_topology", polytomy_prior(1.0), c.tree)

    larget_simon(c, weight=3)
    b = bush(c, weight=1)
    b.setSaveDebugInfo(True)
    add_move(c, S.EdgeMove(), "edge_move", weight=4)
    add_move(c, S.TreeScalerMove(), "tree_scaler")
    add_move(c, S.RelRatesMove(), "1_relrates")
    add_move(c, S.StateFreqMove(), "1_state_freqs")
    sub = add_move(c, S.SubsetRelRatesMove(), "subset_relrates")
    sub.setPartitionModel(c.partition)
    sub.setDimension(2)
    return c, b


# The prior-only chain, fast, runs long enough for the adaptation to take the
# Dirichlet moves' psi near 0, where their proposals come close to Dirichlet(1, ..., 1).
@pytest.mark.parametrize("heating, power, sweeps", [("standard", 1.0, 400), ("likelihood", 0.0, 1000),
                                                     ("likelihood", 0.5, 400)],
                         ids=["posterior", "prior-only", "heated"])
def test_every_update_leaves_an_exact_state(heating, power, sweeps):
    c, b = mixed_chain(seed={1.0: 61, 0.0: 62, 0.5: 63}[power])
    c.finalize()  # installs the chain check
    for u in c.chain.getAllUpdaters():
        if heating == "likelihood":
            u.setLikelihoodHeating()
        u.setPower(power)
    names = {u.getName() for u in c.chain.getAllUpdaters()}
    assert {"master_edgelen", "edgelen_hyper", "1_gamma_shape", "1_pinvar", "2_kappa", "2_freqA"} <= names
    c.chain.setAdapting(True)  # the tuning values change as a run's burn-in changes them
    c.chain.refreshLastLnLike()
    bush_steps, resolutions = collections.Counter(), collections.Counter()
    for _ in range(sweeps):
        c.chain.updateAllUpdaters()
        bush_steps[b.getDebugInfo()] += 1
        resolutions[len(clades(c.tree))] += 1
    weights = sum(u.getWeight() for u in c.chain.getAllUpdaters())
    assert c.chain.getNumChainChecks() == sweeps * weights
    # Both outcomes of every move were checked, and the bush both added and deleted edges.
    for u in c.chain.getMoves():
        assert 0 < u.getNumAccepts() < u.getNumAttempts(), u.getName()
    assert bush_steps["Bush: add (accepted)"] and bush_steps["Bush: del (accepted)"]
    assert len(resolutions) > 1
    if power > 0.0:
        assert c.chain.getLastLnLike() < -1000.0
