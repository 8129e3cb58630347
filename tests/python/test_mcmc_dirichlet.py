"""The Dirichlet moves of state frequencies, GTR exchange rates and subset
relative rates: prior-only chains give the Beta marginals of the Dirichlet
prior (and of the heated target with a working prior), a proposal with a zero
component is rejected without touching the model, and the refusals."""
import numpy as np
import pytest
import scipy.stats

import _Kindrel as K
import _Sorvanta as S

from mcmc_support import Chain
from moves_support import add_move, assert_follow, edge_priors, gtr

TREE = "(1:0.1,2:0.2,(3:0.3,4:0.1):0.05)"
# The Lot's multiplier and modulus: a seed whose next uniform is exactly 0.
LOT_A, LOT_M = 397204094, 2**31 - 1


def beta_marginals(a):
    s = sum(a)
    return [scipy.stats.beta(x, s - x) for x in a]


def gtr_chain(rate_prior, freq_prior, seed):
    m = edge_priors(gtr(), 10.0)
    m.setRelRatePrior(K.DirichletDistBase(rate_prior))
    m.setStateFreqPrior(K.DirichletDistBase(freq_prior))
    return Chain(m, TREE, seed=seed).add_model()


def draws(c, n=2000, thin=30, read=None):
    return np.array(c.sample(n, thin, read))


def test_state_freqs_and_gtr_rates_follow_their_dirichlet_priors():
    a, b = [1.0, 2.0, 3.0, 1.5, 2.5, 0.8], [2.0, 3.0, 4.0, 5.0]
    c = gtr_chain(a, b, seed=101)
    add_move(c, S.RelRatesMove(), "1_relrates", tuning=5.0)
    add_move(c, S.StateFreqMove(), "1_state_freqs", tuning=5.0)
    c.finalize()
    x = draws(c, read=lambda: list(c.model.getRelRates()) + list(c.model.getStateFreqs()))
    assert_follow(x, beta_marginals(a) + beta_marginals(b))
    assert c.chain.getNumChainChecks() > 40000
    for u in c.chain.getMoves():
        assert 0.2 < u.getNumAccepts() / u.getNumAttempts() < 0.9


def subset_rates(c):
    return [c.partition.getSubsetRelRate(i) for i in range(c.partition.getNumSubsets())]


def subset_chain(props, prior, seed):
    """Prior-only chain of the subset relative rates of JC subsets whose sites
    are in the proportions props."""
    models = [S.JCModelBase() for _ in props]
    c = Chain(models[0], TREE, seed=seed)
    for m in models[1:]:
        c.partition.addModel(m)
    c.partition.setNumSitesVect([int(round(100 * p)) for p in props])
    c.jpm.addMultivariateDistribution("subset_relrates", K.RelRateDistBase(prior, props),
                                      subset_rates(c))
    mv = add_move(c, S.SubsetRelRatesMove(), "subset_relrates", tuning=5.0)
    mv.setPartitionModel(c.partition)
    mv.setDimension(len(props))
    return c.finalize(), mv


def test_subset_relative_rates_follow_the_weighted_dirichlet_prior():
    props, prior = [0.2, 0.3, 0.5], [2.0, 3.0, 5.0]
    c, _ = subset_chain(props, prior, seed=202)
    r = draws(c, read=lambda: subset_rates(c))
    assert np.allclose(r @ props, 1.0)  # the weighted mean stays 1
    assert_follow(r * props, beta_marginals(prior))


def test_a_working_prior_and_the_power_shape_the_target():
    """Standard heating at power 1/2: prior^(1/2) x working prior^(1/2) of two
    Dirichlets is the Dirichlet of the mean parameters (no data)."""
    a, w = [2.0, 3.0, 4.0, 5.0], [6.0, 1.0, 3.0, 2.0]
    c = gtr_chain([1.0] * 6, a, seed=303)
    mv = add_move(c, S.StateFreqMove(), "1_state_freqs", tuning=5.0)
    mv.setUseWorkingPrior(True)
    mv.setMultivariateWorkingPrior(K.DirichletDistBase(w))
    mv.setPower(0.5)
    c.finalize()
    x = draws(c, read=lambda: list(c.model.getStateFreqs()))
    assert_follow(x, beta_marginals([(p + q) / 2 for p, q in zip(a, w)]))
    # Without its working prior the move refuses the heated target.
    mv.setUseWorkingPrior(False)
    mv.setMultivariateWorkingPrior(K.DirichletDistBase(w))  # not kept while off
    mv.setUseWorkingPrior(True)
    with pytest.raises(Exception, match="no multivariate working prior"):
        mv.update()


@pytest.mark.parametrize("kind", ["freqs", "subset"])
def test_a_proposal_with_a_zero_component_is_rejected(kind):
    """The first gamma draw of the proposal uses a uniform of exactly 0, which
    gives a component of 0: no reverse density, so no state to accept."""
    if kind == "freqs":
        c = gtr_chain([1.0] * 6, [1.0] * 4, seed=5)
        mv = add_move(c, S.StateFreqMove(), "1_state_freqs")
        c.finalize()
        read = lambda: list(c.model.getStateFreqs())  # noqa: E731
    else:
        c, mv = subset_chain([0.4, 0.6], [1.0, 1.0], seed=5)
        read = lambda: subset_rates(c)  # noqa: E731
    before, prior = read(), c.jpm.getLogJointPrior()
    c.lot.setSeed(pow(LOT_A, -1, LOT_M))
    mv.setSaveDebugInfo(True)
    assert not mv.update()
    assert mv.getNumAttempts() == 1 and mv.getNumAccepts() == 0
    assert read() == before and c.jpm.getLogJointPrior() == prior
    assert mv.getDebugInfo().startswith("REJECT, ")
    c.chain.runChainCheck("zero component")


def test_the_debug_text_shows_the_proposal():
    c = gtr_chain([1.0] * 6, [1.0] * 4, seed=7)
    c.model.setNucleotideFreqs(0.25, 0.25, 0.25, 0.25)
    mv = add_move(c, S.StateFreqMove(), "1_state_freqs")
    c.finalize()
    mv.setSaveDebugInfo(True)
    mv.update()
    text = mv.getDebugInfo()
    assert text.split(",")[0] in ("ACCEPT", "REJECT")
    assert "\nc_forward:  " + "    76.00000000 " * 4 in text
    assert "\ndir_forward:  Dirichlet(76.00000" in text
    c, mv = subset_chain([0.3, 0.7], [1.0, 1.0], seed=7)
    mv.setSaveDebugInfo(True)
    mv.update()
    details = mv.getDebugInfo().split(">>>>>>>>>> Details <<<<<<<<<<\n")[1]
    assert "Subset proportions: 0.3 0.7  sum = 1.000000000000000\n" in details


def test_refusals():
    c = gtr_chain([1.0] * 6, [1.0] * 4, seed=9)
    plain = add_move(c, S.DirichletMove(), "plain")
    c.finalize()
    assert plain.getTuningParameter() == 300.0
    with pytest.raises(Exception, match="no values of its own"):
        plain.update()
    freqs = add_move(c, S.StateFreqMove(), "1_state_freqs")
    freqs.setDimension(3)
    rates = add_move(c, S.RelRatesMove(), "1_relrates", model=S.HKYModelBase())
    c.finalize()
    with pytest.raises(Exception, match="dimension is 3, but the model's state frequencies number 4"):
        freqs.update()
    with pytest.raises(Exception, match="needs a GTR model"):
        rates.update()
    assert list(S.StateFreqMove().listCurrValuesFromModel()) == [0.25] * 4
    for bad in (0.0, -1.0, float("nan"), float("inf")):
        with pytest.raises(Exception, match="psi"):
            freqs.setTuningParameter(bad)
    c, mv = subset_chain([0.5, 0.5], [1.0, 1.0], seed=9)
    c.partition.setNumSitesVect([10, 0])
    with pytest.raises(Exception, match="subset 2 has no sites"):
        mv.update()
