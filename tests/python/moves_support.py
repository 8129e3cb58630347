"""Shared set-up of the tests of the Dirichlet, edge and tree-scaler moves."""
import numpy as np
import scipy.stats

import _Kindrel as K
import _Sorvanta as S

from mcmc_support import ALPHA


def add_move(c, move, name, weight=1, model=None, tuning=None):
    """Wires move to chain c (a mcmc_support.Chain) and adds it."""
    move.setName(name)
    move.setModel(model if model is not None else c.model)
    move.setTree(c.tree)
    move.setTreeLikelihood(c.likelihood)
    move.setLot(c.lot)
    move.setWeight(weight)
    if tuning is not None:
        move.setTuningParameter(tuning)
    c.chain.addMove(move)
    return move


def edge_priors(model, internal_rate, external_rate=None):
    """Exponential edge-length priors (rates), separate when two are given."""
    if external_rate is not None:
        model.separateInternalExternalEdgeLenPriors(True)
    model.setInternalEdgeLenPrior(K.ExponentialDistBase(internal_rate))
    model.setExternalEdgeLenPrior(K.ExponentialDistBase(external_rate if external_rate is not None else internal_rate))
    return model


def assert_follow(samples, dists, alpha=ALPHA):
    """Each sample (a sequence of draws, or a column of a 2-D array) passes a
    KS test against its scipy distribution (Bonferroni over the samples)."""
    if isinstance(samples, np.ndarray) and samples.ndim == 2:
        samples = list(samples.T)
    for j, (x, d) in enumerate(zip(samples, dists)):
        p = scipy.stats.kstest(np.asarray(x, dtype=float), d.cdf).pvalue
        assert p > alpha / len(dists), (j, p)


def gtr(freqs=(0.1, 0.2, 0.3, 0.4), rates=(1.0, 4.0, 1.0, 1.0, 4.0, 1.0)):
    m = S.GTRModelBase()
    m.setRelRates(list(rates))
    m.setNucleotideFreqs(*freqs)
    return m
