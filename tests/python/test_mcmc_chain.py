"""The chain manager from Python: what addMCMCUpdaters makes for each model
(keys, order, prior terms at the values the model holds), its refusals, the
verbose sweep and its two environment variables, and the release of the
updaters' links when the chain goes."""
import gc
import math
import re

import pytest
import scipy.stats

import _Kindrel as K
import _Sorvanta as S

from mcmc_support import Chain, hky_with_priors, make_tree, preorder, read_matrix

FIVE = "(1:0.1,2:0.2,(3:0.3,(4:0.05,5:0.15):0.04):0.02)"


def priors(m, separate=False, edge_specific=False, hyper=False):
    m.setExternalEdgeLenPrior(K.ExponentialDistBase(10.0))
    m.setInternalEdgeLenPrior(K.ExponentialDistBase(5.0))
    m.separateInternalExternalEdgeLenPriors(separate)
    m.setEdgeSpecificParams(edge_specific)
    if hyper:
        m.setEdgeLenHyperPrior(K.InverseGammaDistBase(3.0, 5.0))
    return m


def hky(**kw):
    return priors(hky_with_priors(), **kw)


def names(v):
    return [u.getName() for u in v]


def terms(jpm):
    """key -> (log density, value text) from the breakdown."""
    out = {}
    for line in jpm.debugPriorBreakdown(None, None, None).splitlines()[3:-3]:
        key, dens, value = line.split(None, 2)
        out[key] = (float(dens), value.strip())
    return out


@pytest.mark.parametrize("kw, edges, hypers", [
    (dict(), ["master_edgelen"], []),
    (dict(hyper=True), ["master_edgelen"], ["edgelen_hyper"]),
    (dict(separate=True, hyper=True), ["external_edgelen", "internal_edgelen"], ["external_hyper", "internal_hyper"]),
    (dict(edge_specific=True, separate=True, hyper=True),
     ["extedge_%d", "extedge_1", "intedge_%d", "extedge_2", "intedge_%d", "extedge_3", "extedge_4"],
     ["internal_hyper", "external_hyper"]),
    (dict(edge_specific=True, hyper=True),
     ["extedge_%d", "extedge_1", "intedge_%d", "extedge_2", "intedge_%d", "extedge_3", "extedge_4"],
     ["edgelen_hyper"]),
])
def test_parameters_and_keys_a_model_creates(kw, edges, hypers):
    c = Chain(hky(**kw), FIVE).add_model().finalize()
    got = names(c.chain.getEdgeLenParams())
    assert [re.sub(r"_\d{3,}$", "_%d", n) for n in got] == edges
    assert names(c.chain.getEdgeLenHyperparams()) == hypers
    assert names(c.chain.getModelParams()) == ["1_gamma_shape", "1_kappa"]
    assert names(c.chain.getAllUpdaters()) == got + hypers + ["1_gamma_shape", "1_kappa"]
    if kw.get("edge_specific"):
        # One parameter per edge, with its node's number and length.
        nodes = list(preorder(c.tree))[1:]
        for u, nd in zip(c.chain.getEdgeLenParams(), nodes):
            assert u.getName().endswith("_%d" % nd.getNodeNumber())
            assert u.getCurrValueFromModel() == nd.getEdgeLen()
    for h in c.chain.getEdgeLenHyperparams():
        assert h.isHyperParameter() and h.getPriorDescr() == str(c.model.getEdgeLenHyperPrior())


def test_prior_terms_are_registered_at_the_values_the_model_holds():
    m = hky(hyper=True)
    c = Chain(m, FIVE).add_model().finalize()
    t = terms(c.jpm)
    assert t["1_kappa"] == (pytest.approx(-2.0, abs=1e-5), "2.00000")  # Exp(1) at kappa 2, not at 4
    assert t["1_gamma_shape"] == (pytest.approx(-0.7, abs=1e-5), "0.70000")
    assert t["1_state_freqs"][1].split() == ["0.1", "0.2", "0.3", "0.4"]
    # The hyperparameter starts at the mean of the prior it governs (0.1), which stays.
    assert t["edgelen_hyper"][1] == "0.10000" and m.getExternalEdgeLenPrior().getMean() == pytest.approx(0.1)
    before = c.jpm.getLogJointPrior()
    c.jpm.recalcLogJointPrior()
    assert c.jpm.getLogJointPrior() == pytest.approx(before, abs=1e-12)

    g = priors(S.GTRModelBase())
    g.setRelRates([1.0, 4.0, 1.0, 1.0, 6.0, 1.0])
    g.setRelRatePrior(K.DirichletDistBase([1.0] * 6))
    g.setStateFreqParamPrior(K.GammaDistBase(1.0, 1.0))
    g.setNucleotideFreqs(0.1, 0.2, 0.3, 0.4)
    c = Chain(g, FIVE).add_model().finalize()
    t = terms(c.jpm)
    assert [float(x) for x in t["1_relrates"][1].split()] == pytest.approx([1 / 14, 4 / 14, 1 / 14, 1 / 14, 6 / 14,
                                                                           1 / 14])
    assert [t["1_freq" + b][1] for b in "ACGT"] == ["0.10000", "0.20000", "0.30000", "0.40000"]

    cod = priors(S.CodonModelBase())
    cod.setKappa(3.0)
    cod.setOmega(0.4)
    cod.setKappaPrior(K.ExponentialDistBase(1.0))
    cod.setOmegaPrior(K.ExponentialDistBase(2.0))
    cod.setStateFreqParamPrior(K.GammaDistBase(1.0, 1.0))
    c = Chain(cod, FIVE).add_model().finalize()
    t = terms(c.jpm)
    assert t["1_omega"] == (pytest.approx(math.log(2.0) - 0.8, abs=1e-5), "0.40000")  # not at 0.05
    assert t["1_kappa"][1] == "3.00000"
    assert len(list(c.chain.getModelParams())) == 2 + 61 and "1_freqAAC" in t


def test_other_subsets_make_no_edge_parameters():
    m = hky()
    m.setPinvarModel()
    m.setPinvar(0.1)
    m.setPinvarPrior(K.BetaDistBase(1.0, 3.0))
    c = Chain(m, FIVE, subset=1).add_model().finalize()
    assert names(c.chain.getAllUpdaters()) == ["2_gamma_shape", "2_pinvar", "2_kappa"]
    assert "tree_length" not in terms(c.jpm) and "external_edgelen" not in terms(c.jpm)
    # A negative subset counts as the first.
    c = Chain(hky(), FIVE, subset=-3).add_model().finalize()
    assert names(c.chain.getModelParams()) == ["1_gamma_shape", "1_kappa"]


def test_model_fix_flags_reach_its_updaters():
    m = hky()
    m.fixShape()
    c = Chain(m, FIVE).add_model().finalize()
    shape, kappa = c.updater("1_gamma_shape"), c.updater("1_kappa")
    assert shape.isFixed() and not kappa.isFixed()
    m.fixKappa()
    assert kappa.isFixed()
    m.freeShape()
    assert not shape.isFixed()


def test_add_mcmc_updaters_reports_what_is_missing():
    c = Chain(hky(), FIVE)
    msg = "Error in MCMCChainManager::addMCMCUpdaters: "
    cases = [((c.model, c.tree, None, c.lot), "no TreeLikelihood object defined"),
             ((c.model, None, None, c.lot), "no TreeLikelihood object defined"),
             ((c.model, None, c.likelihood, c.lot), "no tree defined"),
             ((c.model, c.tree, c.likelihood, None), "no pseudorandom number generator defined"),
             ((None, c.tree, c.likelihood, c.lot), "no model defined")]
    for (m, t, L, r), what in cases:
        with pytest.raises(Exception, match=re.escape(msg + what)):
            c.chain.addMCMCUpdaters(m, t, L, r, 0, 1, 0)
    bare = S.HKYModelBase()
    bare.setExternalEdgeLenPrior(K.ExponentialDistBase(10.0))
    with pytest.raises(Exception, match=re.escape(msg + "no internal edge length prior defined")):
        c.chain.addMCMCUpdaters(bare, c.tree, c.likelihood, c.lot, 0, 1, 0)
    c.chain.addMCMCUpdaters(bare, c.tree, c.likelihood, c.lot, 0, 1, 1)  # another subset: no edge priors needed
    assert names(c.chain.getModelParams()) == ["2_kappa"]
    with pytest.raises(Exception, match=re.escape("cannot call refreshLastLnLike() for chain manager before calling "
                                                  "finalize()")):
        c.chain.refreshLastLnLike()
    with pytest.raises(Exception, match=re.escape("cannot call recalcLnWorkingPrior() for chain manager before "
                                                  "calling finalize()")):
        c.chain.recalcLnWorkingPrior()
    with pytest.raises(Exception, match="must add at least one updater"):
        S.MCMCChainManagerBase(S.JointPriorManagerBase()).finalize()
    with pytest.raises(Exception, match="needs a joint prior manager"):
        S.MCMCChainManagerBase(None)


def test_a_whole_chain_runs_from_python_and_holds_the_state_it_computed():
    data = read_matrix("likedata_dna.nex")
    c = Chain(hky(edge_specific=True), FIVE, data=data, seed=8).add_model().finalize()
    c.chain.refreshLastLnLike()
    for _ in range(20):
        c.chain.updateAllUpdaters()
    assert c.chain.getNumChainChecks() == 20 * len(list(c.chain.getAllUpdaters()))
    # The held value against a fresh likelihood on a copy of the tree.
    c.chain.runChainCheck("the last sweep")
    assert c.chain.calcRFDistance(make_tree(FIVE)) == 0


def test_verbose_sweep_and_its_destinations(monkeypatch, capfd, tmp_path):
    c = Chain(hky(), FIVE, seed=3).add_model().finalize()
    monkeypatch.setenv("DEBUG_UPDATE_ALL_UPDATERS", "10")  # only the first character counts
    monkeypatch.delenv("DEBUG_UPDATERS_SAVE_TO_FILE", raising=False)
    c.chain.updateAllUpdaters()
    err = capfd.readouterr().err
    assert "~o~o~o~o~o~ MCMCChainManager::verboseUpdateAllUpdaters ~o~o~o~o~o~" in err
    assert "########## updating 1_kappa...\n1_kappa | KappaParam %f\n" % c.model.getKappa() in err
    assert c.updater("1_kappa").getDebugInfo().startswith("KappaParam ")

    path = tmp_path / "sweep.txt"
    monkeypatch.setenv("DEBUG_UPDATERS_SAVE_TO_FILE", str(path))
    c.chain.updateAllUpdaters()
    c.chain.updateAllUpdaters()
    assert capfd.readouterr().err == ""
    assert path.read_text().count("verboseUpdateAllUpdaters") == 2

    monkeypatch.setenv("DEBUG_UPDATERS_SAVE_TO_FILE", str(tmp_path / "no" / "such" / "dir.txt"))
    kappa = c.model.getKappa()
    c.chain.updateAllUpdaters()
    c.chain.updateAllUpdaters()
    err = capfd.readouterr().err
    assert err.count("cannot be opened") == 1
    assert c.model.getKappa() != kappa  # the sweep still ran

    monkeypatch.setenv("DEBUG_UPDATERS_SAVE_TO_FILE", "0")
    c.chain.updateAllUpdaters()
    assert "########## updating 1_gamma_shape..." in capfd.readouterr().err
    monkeypatch.setenv("DEBUG_UPDATE_ALL_UPDATERS", "0")
    c.chain.updateAllUpdaters()
    assert capfd.readouterr().err == ""


@pytest.mark.parametrize("how", ["delete", "clear"])
def test_the_chain_releases_its_updaters_links(how):
    c = Chain(hky(), FIVE, seed=1).add_model().finalize()
    kept = list(c.chain.getAllUpdaters())
    assert all(u.getTree() is not None for u in kept)
    if how == "delete":
        del c.chain
        gc.collect()
    else:
        c.chain.clear()
        assert list(c.chain.getAllUpdaters()) == []
    assert all(u.getTree() is None and u.getSliceSampler() is None for u in kept)
    with pytest.raises(Exception, match="has no tree"):
        kept[-1].update()


def test_working_prior_sum_of_the_chain():
    c = Chain(hky(), FIVE).add_model().finalize()
    kappa, master = c.updater("1_kappa"), c.updater("master_edgelen")
    for u, wp in ((kappa, K.GammaDistBase(2.0, 1.5)), (master, K.ExponentialDistBase(5.0))):
        u.setUseWorkingPrior(True)
        u.setWorkingPrior(wp)
    assert master.getWorkingPriorDescr() == "%s will be used for lengths of all edges" % K.ExponentialDistBase(5.0)
    edges = [nd.getEdgeLen() for nd in preorder(c.tree)][1:]
    expected = scipy.stats.gamma(2.0, scale=1.5).logpdf(2.0) + sum(scipy.stats.expon(scale=0.2).logpdf(edges))
    assert c.chain.recalcLnWorkingPrior() == pytest.approx(expected, abs=1e-10)
    kappa.fixParameter()  # a fixed updater adds nothing
    assert c.chain.recalcLnWorkingPrior() == pytest.approx(sum(scipy.stats.expon(scale=0.2).logpdf(edges)), abs=1e-10)
