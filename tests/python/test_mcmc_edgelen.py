"""Edge-length parameters and hyperparameters: with no data the edges follow
their prior, and under an inverse-gamma hyperprior on the mean of an
exponential prior they follow the compound (Lomax) law; on three taxa under
JC69 the chain's edge lengths follow the exact posterior, integrated on a grid
from the five site-pattern counts (also raised to a power, under likelihood
heating). The chain check runs after every update."""
import os

import numpy as np
import pytest
import scipy.stats as st

import _Kindrel as K
import _Sorvanta as S

from mcmc_support import ALPHA, Chain, edge_lengths, make_tree, read_matrix, preorder

STAR = "(1:0.1,2:0.2,3:0.3)"


def ks_p(draws, cdf):
    return st.kstest(np.asarray(draws), cdf).pvalue


def jc(edge_prior=10.0, edge_specific=True):
    m = S.JCModelBase()
    m.setExternalEdgeLenPrior(K.ExponentialDistBase(edge_prior))
    m.setInternalEdgeLenPrior(K.ExponentialDistBase(edge_prior))
    m.setEdgeSpecificParams(edge_specific)
    return m


def test_edges_sample_their_prior():
    c = Chain(jc(), "(1:0.1,2:0.2,(3:0.3,4:0.05):0.02)", seed=11).add_model().finalize()
    assert [u.getName()[:8] for u in c.chain.getEdgeLenParams()] == ["extedge_", "extedge_", "intedge_", "extedge_",
                                                                    "extedge_"]
    d = np.array(c.sample(1500, 3, lambda: edge_lengths(c.tree)))
    for j in range(d.shape[1]):
        assert ks_p(d[:, j], st.expon(scale=0.1).cdf) > ALPHA


def test_edges_under_an_inverse_gamma_hyperprior_follow_the_lomax_law():
    # Mean mu ~ InverseGamma(3, scale 0.2) (1/mu ~ Gamma(3, scale 5)); an edge
    # given mu is exponential: marginally Lomax(3, scale 0.2).
    m = jc()
    m.setEdgeLenHyperPrior(K.InverseGammaDistBase(3.0, 5.0))
    c = Chain(m, STAR, seed=21).add_model().finalize()
    hyper = c.updater("edgelen_hyper")
    assert hyper.isHyperParameter()
    d = np.array(c.sample(1500, 15, lambda: edge_lengths(c.tree) + [m.getExternalEdgelenHyperparam()]))
    for j in range(3):
        assert ks_p(d[:, j], st.lomax(3.0, scale=0.2).cdf) > ALPHA
        assert ks_p(d[:, j], st.expon(scale=0.1).cdf) < ALPHA  # the plain prior is told apart
    assert ks_p(d[:, 3], st.invgamma(3.0, scale=0.2).cdf) > ALPHA


# ---- three taxa under JC69: the exact posterior on a grid ----------------------------

# Pattern class -> (columns of taxa 1, 2, 3, count): all equal, 1=2, 1=3, 2=3, all different.
PATTERNS = [("AAA", 50), ("CCG", 8), ("GTG", 5), ("TAA", 3), ("ACG", 2)]


def write_three_taxa(path):
    cols = [p for p, n in PATTERNS for _ in range(n)]
    rows = ["".join(c[i] for c in cols) for i in range(3)]
    with open(path, "w") as f:
        f.write("#NEXUS\nbegin data;\n  dimensions ntax=3 nchar=%d;\n  format datatype=dna;\n  matrix\n" % len(cols))
        for i, r in enumerate(rows):
            f.write("    t%d %s\n" % (i + 1, r))
        f.write("  ;\nend;\n")


def pattern_probs(t1, t2, t3):
    """The probability of one site pattern of each class, one class at a time."""
    e = [np.exp(-4.0 * t / 3.0) for t in (t1, t2, t3)]
    s = [0.25 + 0.75 * x for x in e]
    d = [0.25 - 0.25 * x for x in e]
    ddd = d[0] * d[1] * d[2]
    yield 0.25 * (s[0] * s[1] * s[2] + 3 * ddd)
    yield 0.25 * (s[0] * s[1] * d[2] + d[0] * d[1] * s[2] + 2 * ddd)
    yield 0.25 * (s[0] * d[1] * s[2] + d[0] * s[1] * d[2] + 2 * ddd)
    yield 0.25 * (d[0] * s[1] * s[2] + s[0] * d[1] * d[2] + 2 * ddd)
    yield 0.25 * (s[0] * d[1] * d[2] + d[0] * s[1] * d[2] + d[0] * d[1] * s[2] + ddd)


def grid_marginal_cdfs(power, rate=10.0, n=160):
    """CDFs of the three edge marginals of L^power x prod Exp(rate), by the
    trapezoid rule on a grid from 0 that holds the mass."""
    t = np.linspace(0.0, 1.0 / power ** 0.75, n + 1)
    T1, T2, T3 = np.meshgrid(t, t, t, indexing="ij", sparse=True)
    lp = -rate * (T1 + T2 + T3)
    with np.errstate(divide="ignore"):
        for (pat, k), p in zip(PATTERNS, pattern_probs(T1, T2, T3)):
            lp = lp + power * k * np.log(p)
    w = np.exp(lp - lp.max())
    cdfs = []
    for axis in range(3):
        dens = w.sum(axis=tuple(a for a in range(3) if a != axis))
        assert dens[-1] < 1e-8 * dens.max()  # the grid holds the mass
        c = np.concatenate([[0.0], np.cumsum(0.5 * (dens[1:] + dens[:-1]))])
        cdfs.append(lambda v, c=c / c[-1]: np.interp(v, t, c))
    return cdfs


@pytest.fixture(scope="module")
def three_taxa(tmp_path_factory):
    path = os.path.join(str(tmp_path_factory.mktemp("mcmc")), "three.nex")
    write_three_taxa(path)
    return read_matrix(path)


def three_taxon_chain(matrix, seed):
    return Chain(jc(), STAR, data=matrix, seed=seed).add_model().finalize()


@pytest.mark.parametrize("power", [1.0, 0.4])
def test_three_taxa_edges_follow_the_exact_posterior(three_taxa, power):
    c = three_taxon_chain(three_taxa, seed=17)
    for u in c.chain.getAllUpdaters():
        u.setPower(power)
        u.setLikelihoodHeating()
    # The root tip's edge is held by the subroot: preorder edges are t1, t2, t3.
    d = np.array(c.sample(1500, 4, lambda: edge_lengths(c.tree)))
    cdfs = grid_marginal_cdfs(power)
    for j in range(3):
        assert ks_p(d[:, j], cdfs[j]) > ALPHA
    wrong = grid_marginal_cdfs(1.0 if power != 1.0 else 0.4)
    assert min(ks_p(d[:, j], wrong[j]) for j in range(3)) < ALPHA
    assert c.chain.getNumChainChecks() > 4000


def test_no_cached_array_survives_an_edge_update(three_taxa):
    c = three_taxon_chain(three_taxa, seed=2)
    c.chain.refreshLastLnLike()
    for u in c.chain.getEdgeLenParams():
        assert u.update()
        assert not c.likelihood.debugCheckForUncachedCLAs(c.tree)
        c.chain.runChainCheck(u.getName())


def test_at_power_zero_a_hyperparameter_still_computes_the_likelihood(three_taxa):
    m = jc()
    m.setEdgeLenHyperPrior(K.InverseGammaDistBase(3.0, 5.0))
    c = Chain(m, STAR, data=three_taxa, seed=4).add_model().finalize()
    for u in c.chain.getAllUpdaters():
        u.setPower(0.0)
        u.setLikelihoodHeating()
    c.chain.refreshLastLnLike()
    true_lnl = c.chain.getLastLnLike()
    edge = list(c.chain.getEdgeLenParams())[0]
    edge.update()
    # The edge computes none, and the chain holds none for its new state: it
    # computes the true one when asked.
    assert edge.getLnLike() == 0.0 and not c.chain.getLastLnLike() == 0.0
    assert c.chain.getLastLnLike() == pytest.approx(c.fresh_lnl(), abs=1e-10)
    hyper = c.updater("edgelen_hyper")
    hyper.update()
    assert c.chain.getLastLnLike() == pytest.approx(c.likelihood.calcLnL(c.tree), abs=1e-10)
    assert c.chain.getLastLnLike() != 0.0 and true_lnl != 0.0


def test_hyperparameters_write_their_class_and_follow_the_governed_prior():
    m = jc(edge_prior=4.0)
    m.setEdgeLenHyperPrior(K.InverseGammaDistBase(3.0, 5.0))
    c = Chain(m, STAR, seed=6).add_model().finalize()
    h = c.updater("edgelen_hyper")
    # It starts at the mean of the prior it governs (1/4), not at a constant.
    assert h.getCurrValueFromModel() == 0.25 and m.getExternalEdgelenHyperparam() == 0.25
    assert m.getExternalEdgeLenPrior().getMean() == 0.25
    h.sendCurrValueToModel(0.3)
    assert m.getExternalEdgelenHyperparam() == 0.3 and m.getInternalEdgelenHyperparam() == 0.1
    # Setting it through the chain moves the governed prior and the joint prior with it.
    c.chain.setEdgeLenHyperparam(0, 0.5)
    assert m.getExternalEdgeLenPrior().getMean() == pytest.approx(0.5)
    before = c.jpm.getLogJointPrior()
    c.jpm.recalcLogJointPrior()
    assert c.jpm.getLogJointPrior() == pytest.approx(before, abs=1e-12)
    with pytest.raises(Exception, match="index 1 is out of range"):
        c.chain.setEdgeLenHyperparam(1, 0.5)
    with pytest.raises(Exception, match="positive and finite"):
        c.chain.setEdgeLenHyperparam(0, -1.0)


def test_split_text_of_an_edge():
    c = Chain(jc(), "(1:0.1,2:0.2,(3:0.3,4:0.05):0.02)", seed=1).add_model().finalize()
    c.tree.recalcAllSplits(4)
    texts = [u.getSplitReprAsString() for u in c.chain.getEdgeLenParams()]
    assert texts == [u.getSplitReprAsString() for u in c.chain.getEdgeLenParams()]
    assert "--**" in texts  # the internal edge, written without taxon 0
    with pytest.raises(Exception, match="has no edge"):
        S.EdgeLenParam().getSplitReprAsString()
