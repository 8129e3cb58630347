"""Shared set-up of the MCMC tests: a chain built from Python as a user
builds one (data, model with priors, likelihood, joint prior manager, chain
manager, addMCMCUpdaters, finalize), with the chain check installed, and
thinned draws of what the chain samples."""
import os

import _Brastel  # noqa: F401
import _Hostrum  # noqa: F401
import _Kindrel as K
import _Gaverin as G
import _Tovask as T
import _Sorvanta as S

DATA = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "data")

# The level of each KS check: a correct sampler fails a test of ten such checks
# about once in ten thousand runs.
ALPHA = 1e-5


def hky_with_priors(kappa=2.0, edge_rate=10.0):
    """HKY+G4 with a prior on every parameter and exponential edge lengths."""
    m = S.HKYModelBase()
    m.setExternalEdgeLenPrior(K.ExponentialDistBase(edge_rate))
    m.setInternalEdgeLenPrior(K.ExponentialDistBase(edge_rate))
    m.setKappa(kappa)
    m.setKappaPrior(K.ExponentialDistBase(1.0))
    m.setStateFreqPrior(K.DirichletDistBase([2.0] * 4))
    m.setNucleotideFreqs(0.1, 0.2, 0.3, 0.4)
    m.setNGammaRates(4)
    m.setShape(0.7)
    m.setDiscreteGammaShapePrior(K.ExponentialDistBase(1.0))
    return m


def read_matrix(name):
    reader = T.NexusReaderBase(-1)
    reader.readFile(os.path.join(DATA, name))
    return T.getLastNexusDiscreteMatrix(reader, False)


def make_tree(newick, zero_based=False):
    t = G.TreeBase()
    t.buildFromString(newick, zero_based)
    return t


def preorder(tree):
    nd = tree.getFirstPreorder()
    while nd is not None:
        yield nd
        nd = nd.getNextPreorder()


def edge_lengths(tree):
    return [nd.getEdgeLen() for nd in preorder(tree)][1:]


class Chain:
    """One chain on one tree. data: a coded matrix, a SimDataBase, or None
    (no data: the likelihood is 0, the chain samples the priors)."""

    def __init__(self, model, newick, data=None, seed=1234, check=True, subset=0):
        self.model = model
        self.partition = S.PartitionModelBase()
        self.partition.addModel(model)
        self.tree = make_tree(newick)
        self.likelihood = self._likelihood(data)
        self.reference = self._likelihood(data) if data is not None else None
        self.likelihood.prepareForLikelihood(self.tree)
        self.jpm = S.JointPriorManagerBase()
        self.chain = S.MCMCChainManagerBase(self.jpm)
        self.lot = K.LotBase(seed)
        self.check = check
        self.subset = subset

    def _likelihood(self, data):
        L = S.TreeLikelihoodBase(self.partition)
        if data is None:
            L.setNoData()
        elif isinstance(data, S.SimDataBase):
            L.copyDataFromSimData(data)
        else:
            L.copyDataFromDiscreteMatrix(data, [])
        return L

    def use_partitioned_data(self, matrix, subsets):
        """The chain's data become a coded matrix whose site i belongs to
        subset subsets[i]; the partition model holds every subset's model."""
        def likelihood():
            L = S.TreeLikelihoodBase(self.partition)
            L.copyDataFromDiscreteMatrix(matrix, subsets)
            return L
        self.likelihood, self.reference = likelihood(), likelihood()
        self.likelihood.prepareForLikelihood(self.tree)
        return self

    def add_model(self, max_units=0, weight=1):
        self.chain.addMCMCUpdaters(self.model, self.tree, self.likelihood, self.lot, max_units, weight, self.subset)
        return self

    def finalize(self):
        self.chain.finalize()
        if self.check:
            self.chain.setChainCheck(self.reference, 1e-8)
        return self

    def fresh_lnl(self):
        """The log-likelihood of an exact copy of the tree by the reference likelihood."""
        t = make_tree(self.tree.makeNewick(17))
        self.reference.prepareForLikelihood(t)
        return self.reference.calcLnL(t)

    def updater(self, name):
        for u in self.chain.getAllUpdaters():
            if u.getName() == name:
                return u
        raise KeyError(name)

    def sample(self, n, thin, read, burn=20):
        """n values of read() after every thin sweeps, after burn sweeps."""
        for _ in range(burn):
            self.chain.updateAllUpdaters()
        out = []
        for _ in range(n):
            for _ in range(thin):
                self.chain.updateAllUpdaters()
            out.append(read())
        return out
