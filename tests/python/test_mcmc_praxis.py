"""The posterior-mode search against scipy.optimize maximising the same log
posterior, written here: JC69+G4 on five taxa by numpy pruning, exponential
priors on every edge length and on the gamma shape. The search leaves the
model and tree at the optimum and reports log posteriors that include the
prior terms of the values it changed."""
import re

import numpy as np
import pytest
import scipy.optimize
import scipy.special
import scipy.stats

import _Kindrel as K
import _Sorvanta as S

from mcmc_support import Chain, edge_lengths, preorder, read_matrix

NEWICK = "(1:0.1,2:0.2,(3:0.15,(4:0.05,5:0.3):0.1):0.07)"
EDGE_RATE, SHAPE_RATE = 10.0, 1.0


def gamma_means(shape, ncat=4):
    q = scipy.stats.gamma.ppf(np.arange(1, ncat) / ncat, shape, scale=1.0 / shape)
    upper = np.append(scipy.special.gammainc(shape + 1, q * shape), 1.0)
    return (upper - np.insert(upper[:-1], 0, 0.0)) * ncat


def jc_p(t):
    e = np.exp(-4.0 * t / 3.0)
    return np.full((4, 4), 0.25 - 0.25 * e) + np.eye(4) * e


def simulate_rows(seed, nsites=60):
    """Five rows of DNA simulated under JC69 on NEWICK's tree (numpy)."""
    rng = np.random.default_rng(seed)
    # subroot S joins tip 1 (0.1), tip 2 (0.2) and A (0.07); A joins tip 3 (0.15) and B (0.1); B joins 4, 5.
    rows = np.zeros((5, nsites), int)
    for s in range(nsites):
        S_ = rng.integers(4)
        draw = lambda a, t: rng.choice(4, p=jc_p(t)[a])  # noqa: E731
        A = draw(S_, 0.07)
        B = draw(A, 0.1)
        rows[:, s] = [draw(S_, 0.1), draw(S_, 0.2), draw(A, 0.15), draw(B, 0.05), draw(B, 0.3)]
    return ["".join("ACGT"[x] for x in r) for r in rows]


def log_posterior(rows, edges, shape):
    """edges in the tree's preorder: subroot (tip 1's edge), 2, A, 3, B, 4, 5."""
    tS, t2, tA, t3, tB, t4, t5 = edges
    obs = [np.array([np.eye(4)["ACGT".index(c)] for c in r]) for r in rows]  # sites x 4
    site = np.zeros(len(rows[0]))
    for rate in gamma_means(shape):
        def up(L, t):
            return L @ jc_p(t * rate).T
        B = up(obs[3], t4) * up(obs[4], t5)
        A = up(obs[2], t3) * up(B, tB)
        Sx = up(obs[0], tS) * up(obs[1], t2) * up(A, tA)
        site += 0.25 * Sx.sum(axis=1) * 0.25
    lnl = np.log(site).sum()
    lnp = sum(np.log(EDGE_RATE) - EDGE_RATE * t for t in edges) + np.log(SHAPE_RATE) - SHAPE_RATE * shape
    return lnl + lnp


def write_rows(path, rows):
    with open(path, "w") as f:
        f.write("#NEXUS\nbegin data;\n dimensions ntax=5 nchar=%d;\n format datatype=dna;\n matrix\n" % len(rows[0]))
        for i, r in enumerate(rows):
            f.write("  t%d %s\n" % (i + 1, r))
        f.write(" ;\nend;\n")


def jc_gamma():
    m = S.JCModelBase()
    m.setExternalEdgeLenPrior(K.ExponentialDistBase(EDGE_RATE))
    m.setInternalEdgeLenPrior(K.ExponentialDistBase(EDGE_RATE))
    m.setNGammaRates(4)
    m.setShape(0.5)
    m.setDiscreteGammaShapePrior(K.ExponentialDistBase(SHAPE_RATE))
    return m


@pytest.fixture
def data(tmp_path):
    rows = simulate_rows(seed=7)
    path = str(tmp_path / "five.nex")
    write_rows(path, rows)
    return rows, read_matrix(path)


def reported(err):
    return [float(x) for x in re.findall(r"(?:starting|ending) log-posterior = (\S+)", err)]


def test_the_mode_matches_scipy_and_the_chain_is_left_there(data, capfd):
    rows, matrix = data
    c = Chain(jc_gamma(), NEWICK, data=matrix).add_model().finalize()
    start = log_posterior(rows, edge_lengths(c.tree), c.model.getShape())
    # The numpy posterior is the library's: same value at the start.
    c.chain.refreshLastLnLike()
    assert c.chain.getLastLnLike() + c.jpm.getLogJointPrior() == pytest.approx(start, abs=1e-9)

    c.chain.praxisLocatePosteriorMode()
    err = capfd.readouterr().err
    edges, shape = edge_lengths(c.tree), c.model.getShape()
    here = log_posterior(rows, edges, shape)
    # What the chain holds, what it printed and where it left the model agree.
    assert c.chain.getLastLnLike() + c.jpm.getLogJointPrior() == pytest.approx(here, abs=1e-9)
    c.chain.runChainCheck("praxis")
    first, last = reported(err)
    assert first == pytest.approx(start, rel=1e-5) and last == pytest.approx(here, rel=1e-5)
    assert "tree = " in err

    def objective(y):
        return -log_posterior(rows, np.exp(y[:7]), np.exp(y[7]))

    y0 = np.log(np.append([0.1, 0.2, 0.07, 0.15, 0.1, 0.05, 0.3], 0.5))
    best = scipy.optimize.minimize(objective, y0, method="Nelder-Mead",
                                   options=dict(xatol=1e-9, fatol=1e-12, maxiter=40000, maxfev=40000))
    best = scipy.optimize.minimize(objective, best.x, method="BFGS", options=dict(gtol=1e-9))
    assert here == pytest.approx(-best.fun, abs=1e-6)
    assert edges == pytest.approx(np.exp(best.x[:7]), abs=2e-4)
    assert shape == pytest.approx(np.exp(best.x[7]), rel=2e-3)


def test_nothing_to_search_leaves_the_state(data, capfd):
    rows, matrix = data
    m = jc_gamma()
    m.fixShape()
    m.fixEdgeLengths()
    c = Chain(m, NEWICK, data=matrix).add_model().finalize()
    before = edge_lengths(c.tree)
    c.chain.praxisLocatePosteriorMode()
    first, last = reported(capfd.readouterr().err)
    assert first == last
    assert edge_lengths(c.tree) == before and m.getShape() == 0.5
