"""The posterior this library samples, against summaries of long runs of an
established MCMC program on the same data with the same priors
(tests/reference/README.md): every split frequency and the posterior means of
the tree length, the log-likelihood and the model parameters agree within
Monte Carlo error.

Each comparison is a z-score: the difference of the two means over their
combined standard error, ours by batch means over the run, the reference's
by batch means or from the spread between its runs, whichever is larger,
and, for the tree length, an allowance for the reference's small upward bias.
With NBATCH batches our errors have NBATCH - 1 degrees of freedom; |t| above
Z_MAX has probability 1.4e-6, so a correct sampler fails one of the 26
comparisons about once in 25000 runs.

Run as a script to check the calibration over many seeds, or the power
against a wrong edge-length prior:
    PYTHONPATH=build/modules /usr/bin/python3 tests/python/test_posterior_reference.py \
        --seeds 30 [--edge-mean 0.2] [--only jc69_6taxa]
"""
import json
import os
import sys

import numpy as np
import pytest

import _Kindrel as K
import _Sorvanta as S

from mcmc_support import DATA, Chain, edge_lengths, read_matrix
from moves_support import add_move
from topo_support import clades, larget_simon

REFERENCE = os.path.join(DATA, "reference")
NBATCH = 50
Z_MAX = 5.5
# The reference's tree length may run high by up to 0.1% (README).
TREE_LENGTH_BIAS = 0.001

# Data set -> samples (one per sweep, after a tenth as many sweeps of burn-in)
# and the weights of the moves in a sweep. The topology mixes slowest: the
# Larget-Simon move, cheap, takes most of the sweep.
RUNS = {
    "jc69_6taxa": dict(samples=40000, larget_simon=30, edge=15, scaler=1),
    "hky_gamma_8taxa": dict(samples=20000, larget_simon=40, edge=20, scaler=1, freqs=3),
}


def reference(name):
    with open(os.path.join(REFERENCE, name + ".json")) as f:
        return json.load(f)


def caterpillar(ntax):
    """A starting tree far from the data's: ((...(n-1,n)...),3),1,2 for taxa t1..tn."""
    inner = "%d:0.1" % ntax
    for i in range(ntax - 1, 2, -1):
        inner = "(%d:0.1,%s):0.1" % (i, inner)
    return "(1:0.1,2:0.1,%s)" % inner


def model_with_priors(ref, edge_mean):
    """The model and priors the reference states; edge_mean other than 0.1
    gives a wrong prior (for the power check)."""
    if ref["model"] == "JC69":
        m = S.JCModelBase()
    else:
        assert ref["model"] == "HKY+G"
        p = ref["priors"]
        assert p["kappa"]["distribution"] == "BetaPrime" and p["gamma_shape"]["distribution"] == "Exponential"
        assert p["state_frequencies"]["parameters"] == [1, 1, 1, 1]
        m = S.HKYModelBase()
        m.setNGammaRates(4)
        m.setShape(0.5)
        m.setKappaPrior(K.BetaPrimeDistBase(p["kappa"]["alpha"], p["kappa"]["beta"]))
        m.setDiscreteGammaShapePrior(K.ExponentialDistBase(p["gamma_shape"]["rate"]))
        m.setStateFreqPrior(K.DirichletDistBase([1.0] * 4))  # sampled by the frequency move
    assert ref["priors"]["edge_lengths"]["rate"] == 10.0
    # Not separate: one prior for internal and external edges alike.
    m.setExternalEdgeLenPrior(K.ExponentialDistBase(1.0 / edge_mean))
    m.setInternalEdgeLenPrior(K.ExponentialDistBase(1.0 / edge_mean))
    return m


def sample_posterior(name, seed, edge_mean=0.1):
    """Runs the chain; returns the per-sample split sets (tip numbers on the
    side without t1, the root tip) and a dict of per-sample parameter values."""
    ref, run = reference(name), RUNS[name]
    m = model_with_priors(ref, edge_mean)
    # Uniform over binary topologies: no topology prior term and no bush move.
    c = Chain(m, caterpillar(len(ref["taxa"])), data=read_matrix(os.path.join("reference", name + ".nex")), seed=seed, check=False).add_model()
    larget_simon(c, weight=run["larget_simon"])
    add_move(c, S.EdgeMove(), "edge_move", weight=run["edge"], tuning=2.0)
    add_move(c, S.TreeScalerMove(), "tree_scaler", weight=run["scaler"], tuning=0.5)
    hky = ref["model"] != "JC69"
    if hky:
        add_move(c, S.StateFreqMove(), "1_state_freqs", weight=run["freqs"], tuning=1000.0)
    c.finalize()
    c.chain.refreshLastLnLike()
    for _ in range(run["samples"] // 10):
        c.chain.updateAllUpdaters()
    splits, values = [], []
    for _ in range(run["samples"]):
        c.chain.updateAllUpdaters()
        splits.append(frozenset(clades(c.tree)))
        v = [sum(edge_lengths(c.tree)), c.chain.getLastLnLike()]
        if hky:
            v += [m.getKappa(), m.getShape()] + list(m.getStateFreqs())
        values.append(v)
    keys = ["tree_length", "log_likelihood"] + (["kappa", "gamma_shape", "freqA", "freqC", "freqG", "freqT"]
                                                if hky else [])
    values = np.array(values)
    return splits, {k: values[:, j] for j, k in enumerate(keys)}


def batch_means(x):
    """Mean and its batch-means standard error."""
    x = np.asarray(x, dtype=float)
    size = len(x) // NBATCH
    b = x[: size * NBATCH].reshape(NBATCH, size).mean(axis=1)
    return float(x.mean()), float(b.std(ddof=1) / np.sqrt(NBATCH))


def z_score(diff, *errors):
    se = float(np.sqrt(sum(e * e for e in errors)))
    if diff == 0.0:
        return 0.0
    return diff / se if se > 0.0 else float("inf") * np.sign(diff)


def z_scores(name, splits, values):
    """Comparison -> z-score. Listed splits and parameters against the
    reference; every split the reference does not list (its frequency there
    is below its listing threshold) by how far ours exceeds that threshold."""
    ref = reference(name)
    out = {}
    for key, x in values.items():
        r = ref["parameters"][key]
        mean, se = batch_means(x)
        bias = TREE_LENGTH_BIAS * r["mean"] if key == "tree_length" else 0.0
        out[key] = z_score(mean - r["mean"], se, max(r["mcse_mean"], r["mcse_mean_between_runs"]), bias)
    listed = set()
    for s in ref["splits"]:
        side = frozenset(int(t[1:]) - 1 for t in s["taxa"])  # t1 is tip number 0
        listed.add(side)
        mean, se = batch_means([side in x for x in splits])
        out["split " + ",".join(s["taxa"])] = z_score(mean - s["freq"], se, max(s["mcse"], s["mcse_between_runs"]))
    worst = -np.inf
    for side in set().union(*splits) - listed:
        mean, se = batch_means([side in x for x in splits])
        worst = max(worst, z_score(mean - 0.02, se))
    out["unlisted splits"] = max(worst, 0.0)  # one-sided: only a frequency above the threshold counts
    return out


@pytest.mark.parametrize("name", sorted(RUNS))
def test_posterior_agrees_with_the_reference(name):
    z = z_scores(name, *sample_posterior(name, seed=20260101))
    bad = {k: v for k, v in z.items() if abs(v) > Z_MAX}
    assert not bad, "z-scores beyond %g: %s; all: %s" % (Z_MAX, bad, {k: round(v, 2) for k, v in z.items()})


def calibrate(argv):
    import argparse
    import time

    p = argparse.ArgumentParser(description="z-scores of the posterior comparison over many seeds")
    p.add_argument("--seeds", type=int, default=20)
    p.add_argument("--first-seed", type=int, default=1)
    p.add_argument("--edge-mean", type=float, default=0.1)
    p.add_argument("--only", choices=sorted(RUNS))
    a = p.parse_args(argv)
    for name in [a.only] if a.only else sorted(RUNS):
        rows = []
        for seed in range(a.first_seed, a.first_seed + a.seeds):
            t = time.time()
            z = z_scores(name, *sample_posterior(name, seed, a.edge_mean))
            rows.append(list(z.values()))
            print("%s seed %d (%.1f s): max |z| %.2f" % (name, seed, time.time() - t, max(map(abs, rows[-1]))),
                  flush=True)
        rows = np.array(rows)
        print("%-40s %7s %6s %7s" % (name, "mean", "sd", "max|z|"))
        for k, col in zip(z, rows.T):
            print("%-40s %7.2f %6.2f %7.2f" % (k, col.mean(), col.std(ddof=1), np.abs(col).max()))
        print("seeds failing (|z| > %g): %d of %d" % (Z_MAX, int((np.abs(rows) > Z_MAX).any(axis=1).sum()), len(rows)))


if __name__ == "__main__":
    calibrate(sys.argv[1:])
