"""Shared set-up of the topology-move tests: the moves wired to a chain,
prior-only chains with edge-length priors in the joint prior manager, and
topologies identified by their split sets."""
import _Kindrel as K
import _Sorvanta as S

from mcmc_support import Chain, make_tree
from moves_support import add_move


def simulated(newick_text, nsites, seed, gamma_categories=1):
    """DNA simulated under HKY (kappa 3, with discrete-gamma rates of shape
    0.5 when asked) on the tree of newick_text."""
    m = S.HKYModelBase()
    m.setKappa(3.0)
    if gamma_categories > 1:
        m.setNGammaRates(gamma_categories)
        m.setShape(0.5)
    pm = S.PartitionModelBase()
    pm.addModel(m)
    L = S.TreeLikelihoodBase(pm)
    t = make_tree(newick_text)
    L.prepareForSimulation(t)
    sim = S.SimDataBase()
    L.simulateFirst(sim, t, K.LotBase(seed), nsites)
    return sim


def larget_simon(chain, weight=1, name="larget_simon"):
    return add_move(chain, S.LargetSimonMove(), name, weight)


def bush(chain, weight=1, mean=0.1, name="bush"):
    b = S.BushMove()
    b.setLot(chain.lot)
    b.setEdgeLenDistMean(mean)
    add_move(chain, b, name, weight)
    b.finalize()
    return b


def prior_chain(newick, mean=0.1, data=None, seed=1234, topology_prior=None, check=True):
    """A chain whose edge lengths have exponential priors of the given mean
    (internal and external terms of the joint prior manager) and, when given,
    a topology prior; no updaters yet. check: the chain check after every
    update (from finalize)."""
    c = Chain(S.JCModelBase(), newick, data=data, seed=seed, check=check)
    c.jpm.addInternalEdgelenDistribution("internal_edgelen", K.ExponentialDistBase(1.0 / mean), c.tree)
    c.jpm.addExternalEdgelenDistribution("external_edgelen", K.ExponentialDistBase(1.0 / mean), c.tree)
    if topology_prior is not None:
        c.jpm.addTopologyDistribution("tree_topology", topology_prior, c.tree)
    return c


def polytomy_prior(c=1.0):
    p = S.PolytomyTopoPriorCalculatorBase()
    p.choosePolytomyPrior()
    p.setC(c)
    return p


def clades(tree):
    """The tip sets below the internal nodes other than the subroot: with the
    root tip outside every one, each is one side of a split."""
    out = []

    def walk(nd):
        kid = nd.getLeftChild()
        if kid is None:
            return {nd.getNodeNumber()}
        below = set()
        while kid is not None:
            below |= walk(kid)
            kid = kid.getRightSib()
        if not nd.getParent().getParent() is None:
            out.append(frozenset(below))
        return below

    walk(tree.getFirstPreorder().getLeftChild())
    return out


def topology(tree):
    return frozenset(clades(tree))


def newick(tree):
    return tree.makeNewick(17)
