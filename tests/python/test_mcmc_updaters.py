"""The updater interface as Python sees it: the classes and their bases, the
defaults of a new updater, the working-prior rule, heating settings and the
refusals that keep a chain from running on a state it cannot sample."""
import math

import pytest

import _Brastel  # noqa: F401
import _Hostrum  # noqa: F401
import _Kindrel
import _Gaverin  # noqa: F401
import _Tovask  # noqa: F401
import _Sorvanta as S

from mcmc_support import Chain

DBL_MAX = 1.7976931348623157e308


def test_classes_bases_and_constructors():
    for cls, args in ((S.EdgeLenParam, ()), (S.KappaParam, ()), (S.GTRRateParam, (2,)), (S.StateFreqParam, (1,))):
        u = cls(*args)
        assert isinstance(u, S.MCMCUpdaterBase) and isinstance(u, S.AdHocDensityBase)
    with pytest.raises(Exception):
        S.MCMCUpdaterBase()
    with pytest.raises(Exception):
        S.GTRRateParam()
    with pytest.raises(Exception, match="GTR relative rate must be less than 6"):
        S.GTRRateParam(6)
    with pytest.raises(Exception) as e:
        S.HyperPriorParam()
    assert type(e.value) is Exception
    assert "*** fatal error: default constructor used for HyperPriorParam ***" in str(e.value)


def test_new_updater_defaults():
    u = S.KappaParam()
    assert u.getPriorDescr() == "(no prior defined)"
    assert u.getWorkingPriorDescr() == "(no working prior defined)"
    assert u.isNoHeating() and u.isStandardHeating() and u.isParameter() and not u.isMove()
    assert u.getPower() == 1.0 and u.hasSliceSampler() and not u.isFixed()
    assert list(u.listCurrValuesFromModel()) == []
    u.setPower(0.9999999)
    assert not u.isNoHeating()
    for bad in (-0.5, float("nan"), float("inf")):
        with pytest.raises(Exception, match="heating power"):
            u.setPower(bad)
    # The two calls that no module can convert are refused, not crashed.
    with pytest.raises(Exception):
        u.setChainManager(None)
    with pytest.raises(Exception):
        u.getCurrValuesFromModel([])


def test_working_prior_is_kept_only_while_in_use():
    u = S.KappaParam()
    u.setPrior(_Kindrel.ExponentialDistBase(1.0))
    u.setUseWorkingPrior(True)
    u.setWorkingPrior(_Kindrel.GammaDistBase(2.0, 0.5))
    assert u.getWorkingPriorDescr() != "(no working prior defined)"
    u.setUseWorkingPrior(False)
    u.setWorkingPrior(_Kindrel.GammaDistBase(2.0, 0.5))
    assert u.getWorkingPriorDescr() == "(no working prior defined)"
    w = S.KappaParam()
    w.setUseWorkingPrior(True)
    w.setWorkingPrior(_Kindrel.GammaDistBase(2.0, 0.5))
    assert w.getWorkingPriorDescr() == "(no working prior defined)"  # no prior


def test_an_unwired_updater_raises_instead_of_crashing():
    u = S.KappaParam()
    with pytest.raises(Exception, match="needs an HKY or codon model"):
        u.getCurrValueFromModel()
    with pytest.raises(Exception, match="has no tree"):
        u.update()
    with pytest.raises(Exception, match="no working prior"):
        u.sampleWorkingPrior()


def hky_without_data(kappa_prior):
    m = S.HKYModelBase()
    m.setKappa(2.0)
    m.setKappaPrior(kappa_prior)
    m.setStateFreqPrior(_Kindrel.DirichletDistBase([1.0] * 4))
    m.setExternalEdgeLenPrior(_Kindrel.ExponentialDistBase(10.0))
    m.setInternalEdgeLenPrior(_Kindrel.ExponentialDistBase(10.0))
    c = Chain(m, "(1:0.1,2:0.2,3:0.3)").add_model().finalize()
    return c, c.updater("1_kappa")


def test_unsamplable_targets_are_refused_not_sliced_forever():
    c, kappa = hky_without_data(_Kindrel.ExponentialDistBase(1.0))
    kappa.setPower(0.0)  # standard heating, no working prior: a flat target
    with pytest.raises(Exception, match="cannot be sampled: under standard heating at power 0"):
        kappa.update()
    kappa.setLikelihoodHeating()  # the prior alone: fine
    assert kappa.update()
    # A prior term at the log zero where the chain starts.
    c, kappa = hky_without_data(_Kindrel.UniformDistBase(5.0, 6.0))
    with pytest.raises(Exception, match="cannot be sampled: at its current value 2 .* the joint prior is zero there"):
        kappa.update()
    assert c.model.getKappa() == 2.0
