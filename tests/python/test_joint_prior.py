import math
import random

import numpy as np
import pytest
from scipy import stats

import _Sorvanta

import _Kindrel
import _Gaverin
import _Brastel  # noqa: F401


def random_tree(rng, ntax):
    """Newick of a random unrooted binary tree, with its external and internal
    edge lengths listed separately."""
    ext, internal = [], []
    clades = []
    for i in range(1, ntax + 1):
        x = rng.uniform(0.01, 0.5)
        ext.append(x)
        clades.append((str(i), x, True))
    first = clades.pop(0)  # keep a tip first in the top-level list
    while len(clades) > 2:
        a, b = rng.sample(range(len(clades)), 2)
        ca, cb = clades[a], clades[b]
        x = rng.uniform(0.01, 0.5)
        internal.append(x)
        joined = ("(%s:%.6f,%s:%.6f)" % (ca[0], ca[1], cb[0], cb[1]), x, False)
        clades = [c for k, c in enumerate(clades) if k not in (a, b)] + [joined]
    parts = [first] + clades
    newick = "(" + ",".join("%s:%.6f" % (c[0], c[1]) for c in parts) + ")"
    round6 = lambda v: [float("%.6f" % x) for x in v]
    return newick, round6(ext), round6(internal)


def make_tree(newick):
    t = _Gaverin.TreeBase()
    t.buildFromString(newick, False)
    return t


def ln_double_factorial(k):
    return sum(math.log(i) for i in range(1, k + 1, 2))


class Reference:
    """Independent scipy log densities of the same terms."""

    def __init__(self):
        self.kappa = 2.0
        self.pinvar = 0.3
        self.mu = -0.4
        self.freqs = [0.1, 0.2, 0.3, 0.4]
        self.ext = []
        self.internal = []
        self.ntax = 0

    def total(self):
        s = stats.gamma.logpdf(self.kappa, a=2.0, scale=0.5)
        s += stats.beta.logpdf(self.pinvar, 1.5, 3.0)
        s += stats.norm.logpdf(self.mu, loc=0.3, scale=1.7)
        s += stats.dirichlet.logpdf(self.freqs, [1.0, 2.0, 3.0, 4.0])
        s += stats.expon.logpdf(self.ext, scale=0.1).sum()
        s += stats.expon.logpdf(self.internal, scale=0.2).sum()
        s += -ln_double_factorial(2 * self.ntax - 5)
        return s


@pytest.mark.parametrize("seed", [1, 2, 3])
def test_total_follows_random_reports(seed):
    rng = random.Random(seed)
    ref = Reference()
    newick, ref.ext, ref.internal = random_tree(rng, 7)
    ref.ntax = 7
    tree = make_tree(newick)
    j = _Sorvanta.JointPriorManagerBase()
    j.addUnivariateDistribution("kappa", _Kindrel.GammaDistBase(2.0, 0.5), ref.kappa)
    j.addUnivariateDistribution("pinvar", _Kindrel.BetaDistBase(1.5, 3.0), ref.pinvar)
    j.addUnivariateDistribution("mu", _Kindrel.NormalDistBase(0.3, 1.7), ref.mu)
    j.addMultivariateDistribution("freqs", _Kindrel.DirichletDistBase([1.0, 2.0, 3.0, 4.0]), ref.freqs)
    j.addExternalEdgelenDistribution("external_edgelen", _Kindrel.ExponentialDistBase(10.0), tree)
    j.addInternalEdgelenDistribution("internal_edgelen", _Kindrel.ExponentialDistBase(5.0), tree)
    j.addTopologyDistribution("tree_topology", _Sorvanta.TopoProbCalculatorBase(), tree)
    assert j.getLogJointPrior() == pytest.approx(ref.total(), rel=1e-10)

    for _ in range(300):
        what = rng.randrange(6)
        if what == 0:
            ref.kappa = rng.uniform(0.01, 10.0)
            got = j.univariateModified("kappa", ref.kappa)
            assert got == pytest.approx(stats.gamma.logpdf(ref.kappa, a=2.0, scale=0.5), rel=1e-10)
        elif what == 1:
            ref.pinvar = rng.uniform(0.01, 0.99)
            j.univariateModifiedNoDebugCheck("pinvar", ref.pinvar)
        elif what == 2:
            ref.mu = rng.gauss(0.0, 3.0)
            j.univariateModified("mu", ref.mu)
        elif what == 3:
            g = np.array([rng.gammavariate(2.0, 1.0) for _ in range(4)])
            ref.freqs = list(g / g.sum())
            j.multivariateModified("freqs", ref.freqs)
        elif what == 4:
            ntax = rng.randrange(5, 12)
            newick, ref.ext, ref.internal = random_tree(rng, ntax)
            ref.ntax = ntax
            tree = make_tree(newick)
            j.topologyModified("tree_topology", tree)
            if rng.random() < 0.5:
                j.allEdgeLensModified(tree)
            else:
                j.externalEdgeLensModified("external_edgelen", tree)
                j.internalEdgeLensModified("internal_edgelen", tree)
        else:
            before = j.getLogJointPrior()
            j.recalcLogJointPrior()
            assert j.getLogJointPrior() == pytest.approx(before, rel=1e-12)
        assert j.getLogJointPrior() == pytest.approx(ref.total(), rel=1e-9, abs=1e-9)

    assert j.getLogTopologyPrior() == pytest.approx(-ln_double_factorial(2 * ref.ntax - 5))
    before = j.getLogJointPrior()
    j.recalcLogJointPrior()
    assert j.getLogJointPrior() == pytest.approx(before, rel=1e-12)
    assert j.getLogJointPrior() == pytest.approx(ref.total(), rel=1e-9)


def test_hyperparameters_reparameterise_edge_length_priors():
    rng = random.Random(9)
    newick, ext, internal = random_tree(rng, 6)
    tree = make_tree(newick)
    j = _Sorvanta.JointPriorManagerBase()
    ext_prior = _Kindrel.ExponentialDistBase(10.0)
    int_prior = _Kindrel.ExponentialDistBase(10.0)
    j.addExternalEdgelenDistribution("external_edgelen", ext_prior, tree)
    j.addInternalEdgelenDistribution("internal_edgelen", int_prior, tree)
    hyper = _Kindrel.InverseGammaDistBase(2.1, 1.0 / 1.1)

    def ref(xe, xi, xh):
        return (stats.expon.logpdf(ext, scale=xe).sum() + stats.expon.logpdf(internal, scale=xi).sum()
                + hyper.getLnPDF(xh))

    j.addEdgelenHyperprior("edgelen_hyper", hyper, tree, 0.2)
    assert ext_prior.getMean() == pytest.approx(0.2) and ext_prior.getVar() == pytest.approx(0.04)
    assert int_prior.getMean() == pytest.approx(0.2) and int_prior.getVar() == pytest.approx(0.04)
    assert j.getLogJointPrior() == pytest.approx(ref(0.2, 0.2, 0.2), rel=1e-10)
    got = j.edgeLenHyperparamModified("edgelen_hyper", tree, 0.05)
    assert got == pytest.approx(hyper.getLnPDF(0.05))
    assert j.getLogJointPrior() == pytest.approx(ref(0.05, 0.05, 0.05), rel=1e-10)


def test_separate_class_hyperparameters():
    rng = random.Random(10)
    newick, ext, internal = random_tree(rng, 6)
    tree = make_tree(newick)
    j = _Sorvanta.JointPriorManagerBase()
    j.addExternalEdgelenDistribution("external_edgelen", _Kindrel.ExponentialDistBase(10.0), tree)
    j.addInternalEdgelenDistribution("internal_edgelen", _Kindrel.ExponentialDistBase(10.0), tree)
    h = _Kindrel.GammaDistBase(1.0, 1.0)
    j.addEdgelenHyperprior("internal_hyper", h, tree, 0.3)
    j.addEdgelenHyperprior("external_hyper", h, tree, 0.07)
    want = (stats.expon.logpdf(ext, scale=0.07).sum() + stats.expon.logpdf(internal, scale=0.3).sum()
            + stats.expon.logpdf([0.3, 0.07]).sum())
    assert j.getLogJointPrior() == pytest.approx(want, rel=1e-10)
    j.recalcLogJointPrior()
    assert j.getLogJointPrior() == pytest.approx(want, rel=1e-10)


def test_tree_length_term():
    rng = random.Random(11)
    newick, ext, internal = random_tree(rng, 8)
    tree = make_tree(newick)
    tl = _Sorvanta.TreeLengthDistBase(2.0, 3.0, 1.5, 0.5)
    j = _Sorvanta.JointPriorManagerBase()
    assert not j.isTreeLengthPrior()
    j.addTreeLengthDistribution("tree_length", tl, tree)
    assert j.isTreeLengthPrior()
    assert j.getLogJointPrior() == pytest.approx(tl.getLnPDF(tree))
    newick2, _, _ = random_tree(rng, 8)
    tree2 = make_tree(newick2)
    assert j.allEdgeLensModified(tree2) == pytest.approx(tl.getLnPDF(tree2))
    assert j.getLogJointPrior() == pytest.approx(tl.getLnPDF(tree2))


def test_reports_for_absent_terms_change_nothing():
    j = _Sorvanta.JointPriorManagerBase()
    tree = make_tree("(1:0.1,2:0.2,(3:0.3,4:0.4):0.5)")
    j.addUnivariateDistribution("kappa", _Kindrel.GammaDistBase(2.0, 0.5), 1.0)
    total = j.getLogJointPrior()
    calls = [
        lambda: j.univariateModified("nope", 1.0),
        lambda: j.multivariateModified("1_state_freqs", [0.25] * 4),
        lambda: j.topologyModified("tree_topology", tree),
        lambda: j.treeLengthModified("tree_length", tree),
        lambda: j.internalEdgeLensModified("internal_edgelen", tree),
        lambda: j.edgeLenHyperparamModified("edgelen_hyper", tree, 0.1),
        lambda: j.allEdgeLensModified(tree),
    ]
    for call in calls:
        assert call() == 0.0
        assert j.getLogJointPrior() == total
    assert j.getLogTopologyPrior() == 0.0
    assert j.getTopoProbCalculator() is None
    # A topology term needs a tree to evaluate.
    with pytest.raises(Exception) as e:
        j.addTopologyDistribution("tree_topology", _Sorvanta.TopoProbCalculatorBase(), None)
    assert type(e.value) is Exception and "no tree" in str(e.value)
    assert j.getLogJointPrior() == total


def test_topology_calculator_round_trip():
    j = _Sorvanta.JointPriorManagerBase()
    calc = _Sorvanta.PolytomyTopoPriorCalculatorBase()
    j.addTopologyDistribution("tree_topology", calc, make_tree("(1,2,3,4,5)"))
    back = j.getTopoProbCalculator()
    assert isinstance(back, _Sorvanta.PolytomyTopoPriorCalculatorBase)
    # Resolution-class prior with C = 1: a star tree has -ln T(1) = 0.
    assert j.getLogTopologyPrior() == pytest.approx(0.0)


def test_breakdown_text():
    j = _Sorvanta.JointPriorManagerBase()
    assert j.debugPriorBreakdown(None, None, None) == (
        "Joint prior breakdown:\n  No parameters are currently being managed")
    j.addUnivariateDistribution("kappa", _Kindrel.ExponentialDistBase(1.0), 2.0)
    text = j.debugPriorBreakdown("now", "[", "]")
    lines = text.split("\n")
    assert lines[0] == "[Joint prior breakdown (now):"
    assert lines[1] == "%20s %15s  %s" % ("param", "density", "value")
    assert lines[3] == "%20s %15.5f  %.5f" % ("kappa", -2.0, 2.0)
    assert lines[-1] == "%20s %15.5f]" % ("_log_joint_prior", -2.0)


def dirichlet_term(j, tree):
    j.addMultivariateDistribution("freqs", _Kindrel.DirichletDistBase([1.0, 2.0, 3.0]), [0.2, 0.3, 0.5])


def internal_edges_term(j, tree):
    j.addInternalEdgelenDistribution("internal_edgelen", _Kindrel.ExponentialDistBase(10.0), tree)


def bernoulli_term(j, tree):
    j.addUnivariateDistribution("coin", _Kindrel.BernoulliDistBase(0.3), 1.0)


@pytest.mark.parametrize("add,report", [
    (dirichlet_term, lambda j, t: j.multivariateModified("freqs", [0.5, 0.5])),
    (dirichlet_term, lambda j, t: j.multivariateModified("freqs", [])),
    (internal_edges_term, lambda j, t: j.internalEdgeLensModified("internal_edgelen", None)),
    (bernoulli_term, lambda j, t: j.univariateModified("coin", 0.5)),
], ids=["wrong-length", "empty", "no-tree", "bad-value"])
def test_a_report_that_raises_leaves_the_term_as_it_was(add, report):
    # Before, the term kept the refused argument: every later recalculation raised
    # again, and the breakdown showed the edge-length term as a plain value.
    j = _Sorvanta.JointPriorManagerBase()
    tree = make_tree("(1:0.1,2:0.2,(3:0.3,4:0.4):0.5)")
    add(j, tree)
    total, text = j.getLogJointPrior(), j.debugPriorBreakdown(None, None, None)
    with pytest.raises(Exception):
        report(j, tree)
    assert j.getLogJointPrior() == total
    assert j.debugPriorBreakdown(None, None, None) == text
    j.recalcLogJointPrior()
    assert j.getLogJointPrior() == pytest.approx(total)


@pytest.mark.parametrize("dist,bad,good", [
    (lambda: _Kindrel.GammaDistBase(0.5, 1.0), 0.0, 1.0),  # +inf at 0 (unbounded density)
    (lambda: _Kindrel.NormalDistBase(0.0, 1e-300), 1.0, 0.0),  # -inf: the exponent overflows
])
def test_total_recovers_once_an_infinite_term_is_finite_again(dist, bad, good):
    # A running total moved by differences stayed NaN (inf - inf) for good.
    j = _Sorvanta.JointPriorManagerBase()
    d, other = dist(), _Kindrel.GammaDistBase(2.0, 0.5)
    j.addUnivariateDistribution("other", other, 1.0)
    j.addUnivariateDistribution("x", d, bad)
    assert math.isinf(j.getLogJointPrior())
    j.univariateModified("x", good)
    assert j.getLogJointPrior() == pytest.approx(d.getLnPDF(good) + other.getLnPDF(1.0))


LOG_ZERO = -1.7976931348623157e308


def scipy_or_log_zero(v):
    v = float(v)
    return LOG_ZERO if v == -math.inf else v


def test_total_survives_terms_at_the_log_zero_and_extreme_hyperparameters():
    # A running total moved by differences lost the other terms once one went to
    # the log zero and back (0.0 in place of the true total), and kept an error
    # of 1e284 after a hyperparameter visited 1e-300. Every step below is checked
    # against an exact sum of the terms' own densities (math.fsum) and against
    # scipy's densities, to a tolerance relative to the terms as they are now.
    rng = random.Random(14)
    newick, ext, internal = random_tree(rng, 7)
    tree = make_tree(newick)
    kappa_prior = _Kindrel.GammaDistBase(2.0, 0.5)
    pinvar_prior = _Kindrel.BetaDistBase(1.5, 3.0)
    hyper_prior = _Kindrel.InverseGammaDistBase(2.1, 1.0 / 1.1)

    def new_manager():
        j = _Sorvanta.JointPriorManagerBase()
        j.addUnivariateDistribution("1_kappa", kappa_prior, 1.0)
        j.addUnivariateDistribution("1_pinvar", pinvar_prior, 0.3)
        j.addExternalEdgelenDistribution("external_edgelen", _Kindrel.ExponentialDistBase(10.0), tree)
        j.addInternalEdgelenDistribution("internal_edgelen", _Kindrel.ExponentialDistBase(10.0), tree)
        j.addEdgelenHyperprior("edgelen_hyper", hyper_prior, tree, 0.1)
        return j

    j = new_manager()
    state = {"1_kappa": 1.0, "1_pinvar": 0.3, "edgelen_hyper": 0.1}

    def reference():
        mean = state["edgelen_hyper"]
        return [
            scipy_or_log_zero(stats.gamma.logpdf(state["1_kappa"], a=2.0, scale=0.5)),
            scipy_or_log_zero(stats.beta.logpdf(state["1_pinvar"], 1.5, 3.0)),
            float(stats.expon.logpdf(ext, scale=mean).sum()),
            float(stats.expon.logpdf(internal, scale=mean).sum()),
            hyper_prior.getLnPDF(mean),
        ]

    steps = [("1_kappa", -1.0), ("1_kappa", 1.0), ("edgelen_hyper", 1e-300), ("edgelen_hyper", 0.1),
             ("1_pinvar", 1.5), ("edgelen_hyper", 1e-300), ("1_pinvar", 0.3), ("edgelen_hyper", 0.1)]
    for _ in range(400):
        key = rng.choice(sorted(state))
        if key == "1_kappa":
            x = rng.choice([-1.0, 1e-300, 1e300, rng.uniform(0.01, 10.0)])
        elif key == "1_pinvar":
            x = rng.choice([-0.5, 1.5, rng.uniform(0.01, 0.99)])
        else:
            x = rng.choice([1e-300, 1e-150, rng.uniform(0.01, 1.0)])
        steps.append((key, x))
    steps += [("1_kappa", 1.0), ("1_pinvar", 0.3), ("edgelen_hyper", 0.1)]

    for key, x in steps:
        state[key] = x
        if key == "edgelen_hyper":
            j.edgeLenHyperparamModified(key, tree, x)
        else:
            j.univariateModified(key, x)
        own = [j.univariateModified("1_kappa", state["1_kappa"]),
               j.univariateModified("1_pinvar", state["1_pinvar"]),
               j.externalEdgeLensModified("external_edgelen", tree),
               j.internalEdgeLensModified("internal_edgelen", tree),
               j.univariateModified("edgelen_hyper", state["edgelen_hyper"])]
        total = j.getLogJointPrior()
        want = LOG_ZERO if LOG_ZERO in own else math.fsum(own)
        assert total == want, (key, x, own)
        ref = reference()
        if LOG_ZERO in ref:
            assert total == LOG_ZERO
        else:
            assert total == pytest.approx(math.fsum(ref), rel=0, abs=1e-10 * math.fsum(abs(v) for v in ref))
        j.recalcLogJointPrior()
        assert j.getLogJointPrior() == total

    # Back where it started: the same total as a new manager's.
    assert j.getLogJointPrior() == new_manager().getLogJointPrior()
    assert j.getLogJointPrior() == pytest.approx(math.fsum(reference()), rel=1e-12)
