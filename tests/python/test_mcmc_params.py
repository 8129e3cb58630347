"""Slice-sampled model parameters against closed forms: with no data a chain
samples the priors (kappa, omega, pinvar, gamma shape, unnormalised GTR rates
and state frequencies, and the Dirichlet marginals of their normalised
values); heated, it samples prior^p x working prior^(1-p) (standard heating)
or likelihood^p x prior (likelihood heating, in test_mcmc_edgelen.py).
Each test uses a fixed seed and thinned draws; the KS level is ALPHA."""
import numpy as np
import pytest
import scipy.stats as st

import _Kindrel as K
import _Sorvanta as S

from mcmc_support import ALPHA, Chain

STAR = "(1:0.1,2:0.2,3:0.3)"


def ks_p(draws, dist):
    return st.kstest(np.asarray(draws), dist.cdf).pvalue


def edge_priors(m):
    m.setExternalEdgeLenPrior(K.ExponentialDistBase(10.0))
    m.setInternalEdgeLenPrior(K.ExponentialDistBase(10.0))
    return m


def hky_prior_chain(seed):
    m = edge_priors(S.HKYModelBase())
    m.setKappaPrior(K.GammaDistBase(2.0, 1.0))
    m.setStateFreqParamPrior(K.GammaDistBase(1.0, 1.0))
    m.setNGammaRates(4)
    m.setDiscreteGammaShapePrior(K.GammaDistBase(3.0, 0.5))
    m.setPinvarModel()
    m.setPinvar(0.2)
    m.setPinvarPrior(K.BetaDistBase(2.0, 5.0))
    return Chain(m, STAR, seed=seed).add_model().finalize()


def test_hky_parameters_sample_their_priors():
    c = hky_prior_chain(seed=2024)
    m = c.model

    def read():
        return [m.getKappa(), m.getShape(), m.getPinvar()] + list(m.getStateFreqs()) + \
            [c.updater("1_freqA").getCurrValueFromModel()]

    d = np.array(c.sample(1500, 4, read))
    checks = [
        (d[:, 0], st.gamma(2.0, scale=1.0)),
        (d[:, 1], st.gamma(3.0, scale=0.5)),
        (d[:, 2], st.beta(2.0, 5.0)),
        (d[:, 7], st.gamma(1.0, scale=1.0)),  # an unnormalised frequency
    ] + [(d[:, 3 + i], st.beta(1.0, 3.0)) for i in range(4)]  # Dirichlet(1,1,1,1) marginals
    for draws, dist in checks:
        assert ks_p(draws, dist) > ALPHA
    assert c.chain.getNumChainChecks() > 0


def test_gtr_rates_and_frequencies_follow_their_dirichlet_marginals():
    m = edge_priors(S.GTRModelBase())
    m.setRelRateParamPrior(K.GammaDistBase(2.0, 1.0))
    m.setStateFreqParamPrior(K.GammaDistBase(3.0, 1.0))
    c = Chain(m, STAR, seed=77).add_model().finalize()
    assert [u.getName() for u in c.chain.getModelParams()] == [
        "1_rAC", "1_rAG", "1_rAT", "1_rCG", "1_rCT", "1_rGT", "1_freqA", "1_freqC", "1_freqG", "1_freqT"]

    def read():
        r = np.array(m.getRelRates())
        return list(r) + list(r / r.sum()) + list(m.getStateFreqs())

    d = np.array(c.sample(1500, 4, read))
    for i in range(6):
        assert ks_p(d[:, i], st.gamma(2.0)) > ALPHA
        assert ks_p(d[:, 6 + i], st.beta(2.0, 10.0)) > ALPHA
    for i in range(4):
        assert ks_p(d[:, 12 + i], st.beta(3.0, 9.0)) > ALPHA


def test_codon_omega_and_kappa_sample_their_priors():
    m = edge_priors(S.CodonModelBase())
    m.setKappaPrior(K.GammaDistBase(2.0, 1.5))
    m.setOmegaPrior(K.GammaDistBase(1.5, 0.4))
    m.setStateFreqPrior(K.DirichletDistBase([1.0] * 61))
    c = Chain(m, STAR, seed=31).add_model().finalize()
    assert [u.getName() for u in c.chain.getModelParams()] == ["1_kappa", "1_omega"]
    # OmegaParam has no class of its own in Python.
    assert type(c.updater("1_omega")) is S.MCMCUpdaterBase
    d = np.array(c.sample(1200, 4, lambda: (m.getKappa(), m.getOmega())))
    assert ks_p(d[:, 0], st.gamma(2.0, scale=1.5)) > ALPHA
    assert ks_p(d[:, 1], st.gamma(1.5, scale=0.4)) > ALPHA


def test_standard_heating_with_a_working_prior_samples_the_powered_target():
    # Gamma(2, rate 1)^p x Gamma(4, rate 4)^(1-p) is Gamma(p(2-1) + (1-p)(4-1) + 1, rate p + 4(1-p)).
    p = 0.3
    m = edge_priors(S.HKYModelBase())
    m.setKappaPrior(K.GammaDistBase(2.0, 1.0))
    m.setStateFreqPrior(K.DirichletDistBase([1.0] * 4))
    c = Chain(m, STAR, seed=5).add_model().finalize()
    kappa = c.updater("1_kappa")
    kappa.setUseWorkingPrior(True)
    kappa.setWorkingPrior(K.GammaDistBase(4.0, 0.25))
    kappa.setPower(p)
    d = c.sample(1500, 3, m.getKappa)
    shape, rate = p * 1.0 + (1 - p) * 3.0 + 1.0, p * 1.0 + (1 - p) * 4.0
    assert ks_p(d, st.gamma(shape, scale=1.0 / rate)) > ALPHA
    # The wrong target is told apart: the prior alone.
    assert ks_p(d, st.gamma(2.0)) < ALPHA


def test_same_seed_gives_the_same_trace_bit_for_bit():
    traces = []
    for _ in range(2):
        c = hky_prior_chain(seed=99)
        traces.append(c.sample(30, 1, lambda: (c.model.getKappa(), c.model.getShape(), c.model.getPinvar(),
                                               c.jpm.getLogJointPrior()), burn=0))
    assert traces[0] == traces[1]
    assert len(set(traces[0])) == 30


def test_fixed_parameters_stay_put():
    c = hky_prior_chain(seed=3)
    c.model.fixPinvar()
    before = c.model.getPinvar()
    assert c.updater("1_pinvar").isFixed()
    assert not c.updater("1_pinvar").update()
    c.sample(5, 1, lambda: None, burn=0)
    assert c.model.getPinvar() == before


def test_debug_text_of_a_draw():
    c = hky_prior_chain(seed=8)
    k = c.updater("1_kappa")
    k.setSaveDebugInfo(True)
    assert k.update()
    assert k.getDebugInfo() == "KappaParam %f" % c.model.getKappa()


def test_a_draw_starts_from_the_value_the_model_holds():
    # A value set since the last draw is where the chain is: the draw's
    # interval holds it, and the prior term moves to it at once.
    c = hky_prior_chain(seed=12)
    c.sample(3, 1, lambda: None, burn=0)
    kappa = c.updater("1_kappa")
    c.model.setKappa(7.0)
    assert kappa.update()
    s = kappa.getSliceSampler()
    assert s.getOrigLeftEdgeOfSlice() <= 7.0 <= s.getOrigRightEdgeOfSlice()
    c.chain.runChainCheck("1_kappa")


def test_slice_widths_adapt_to_the_scale_only_while_the_chain_adapts():
    """From the starting unit width of 1 the widths follow each parameter's
    scale while the chain adapts, stay as they are afterwards, and the chain
    still samples the prior."""
    m = edge_priors(S.HKYModelBase())
    m.setKappaPrior(K.GammaDistBase(2.0, 20.0))  # scale about 40
    m.setNGammaRates(4)
    m.setDiscreteGammaShapePrior(K.GammaDistBase(50.0, 0.001))  # scale about 0.007
    c = Chain(m, STAR, seed=31).add_model().finalize()
    kappa = c.updater("1_kappa").getSliceSampler()
    shape = c.updater("1_gamma_shape").getSliceSampler()
    for _ in range(30):
        c.chain.updateAllUpdaters()
    assert kappa.getSliceUnitWidth() == 1.0 and shape.getSliceUnitWidth() == 1.0
    c.chain.setAdapting(True)
    for _ in range(60):
        c.chain.updateAllUpdaters()
    c.chain.setAdapting(False)
    widths = (kappa.getSliceUnitWidth(), shape.getSliceUnitWidth())
    assert 10.0 < widths[0] < 400.0 and 0.001 < widths[1] < 0.1
    d = np.array(c.sample(1500, 3, lambda: [m.getKappa(), m.getShape()], burn=0))
    assert (kappa.getSliceUnitWidth(), shape.getSliceUnitWidth()) == widths
    assert ks_p(d[:, 0], st.gamma(2.0, scale=20.0)) > ALPHA
    assert ks_p(d[:, 1], st.gamma(50.0, scale=0.001)) > ALPHA
