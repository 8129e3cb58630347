"""Reference posterior summaries from an established MCMC program (MrBayes).

Simulates small DNA data sets with our own numpy code, runs `mb` on each in a
temporary directory with priors that the library can express exactly, and
writes per data set a JSON summary (split frequencies, posterior means and
standard deviations, Monte Carlo errors) next to the NEXUS file in
tests/data/reference/. Only the NEXUS and JSON files are meant to be kept.

    /usr/bin/python3 tests/reference/make_reference.py [--only NAME] [--ngen N]
"""
import argparse
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

import numpy as np
from scipy import stats

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
OUT = os.path.join(ROOT, "tests", "data", "reference")
sys.path.insert(0, HERE)

import simulate as sim  # noqa: E402

EDGE_RATE = 10.0          # exponential edge-length prior, rate (mean 0.1)
BURNIN = 0.25
NBATCH = 50               # batches per run for batch-means standard errors
SPLIT_MIN = 0.02

DATASETS = [
    dict(
        name="jc69_6taxa",
        ntax=6,
        model="JC69",
        seed=20240613,
        nsites=250,
        edge_mean=0.1,
        mb_seed=7301,
        ngen=4000000,
    ),
    dict(
        name="hky_gamma_8taxa",
        ntax=8,
        model="HKY+G",
        seed=20240619,
        nsites=400,
        edge_mean=0.1,
        kappa=4.0,
        freqs=(0.32, 0.18, 0.22, 0.28),
        shape=0.5,
        mb_seed=7302,
        ngen=4000000,
    ),
]

MB_COMMON = dict(nruns=4, nchains=2, samplefreq=100)

BEAGLE = ("set usebeagle=yes beagledevice=cpu beagleprecision=double "
          "beaglethreads=no beaglesse=no beaglescaling=always;")


def model_commands(model):
    if model == "JC69":
        return ["lset nst=1 rates=equal;",
                "prset statefreqpr=fixed(equal) topologypr=uniform "
                "brlenspr=unconstrained:exponential(%g);" % EDGE_RATE]
    if model == "HKY+G":
        return ["lset nst=2 rates=gamma ngammacat=4;",
                "prset tratiopr=beta(1,1) shapepr=exponential(1.0) "
                "statefreqpr=dirichlet(1,1,1,1) topologypr=uniform "
                "brlenspr=unconstrained:exponential(%g);" % EDGE_RATE]
    raise ValueError(model)


def priors_description(model):
    d = {
        "topology": "uniform over labelled binary unrooted topologies "
                    "(probability 1/(2n-5)!!, no polytomies)",
        "edge_lengths": {"distribution": "Exponential", "rate": EDGE_RATE,
                         "mean": 1.0 / EDGE_RATE,
                         "note": "independent and identical for every edge, "
                                 "internal and external alike"},
    }
    if model == "JC69":
        d["state_frequencies"] = "fixed, all 0.25"
        d["rate_heterogeneity"] = "none"
    else:
        d["kappa"] = {"distribution": "BetaPrime", "alpha": 1.0, "beta": 1.0,
                      "density": "1/(1+kappa)^2",
                      "note": "mb tratiopr=beta(1,1): a Beta(1,1) on kappa/(1+kappa); "
                              "kappa is the transition/transversion rate ratio"}
        d["gamma_shape"] = {"distribution": "Exponential", "rate": 1.0, "mean": 1.0}
        d["state_frequencies"] = {"distribution": "Dirichlet", "parameters": [1, 1, 1, 1]}
        d["rate_heterogeneity"] = ("discrete gamma, 4 equiprobable categories, "
                                   "each represented by its mean rate; no invariable sites")
    return d


# ---------------------------------------------------------------- simulation

def make_dataset(ds):
    rng = np.random.default_rng(ds["seed"])
    names = ["t%d" % i for i in range(1, ds["ntax"] + 1)]
    tree = sim.random_tree(rng, names, ds["edge_mean"])
    if ds["model"] == "JC69":
        seqs = sim.simulate(rng, tree, ds["nsites"])
        gen = {"model": "JC69"}
    else:
        exch = (1.0, ds["kappa"], 1.0, 1.0, ds["kappa"], 1.0)
        seqs = sim.simulate(rng, tree, ds["nsites"], exch, ds["freqs"], ds["shape"], 4)
        gen = {"model": "HKY+G4 (category means)", "kappa": ds["kappa"],
               "freqs": list(ds["freqs"]), "gamma_shape": ds["shape"]}
    gen.update(seed=ds["seed"], nsites=ds["nsites"],
               edge_lengths="exponential, mean %g" % ds["edge_mean"],
               true_tree=tree.newick(),
               true_tree_length=round(tree.tree_length(), 6),
               true_splits=sorted(sorted(s) for s in tree.splits()))
    comment = [
        "Simulated data for the reference posterior summaries "
        "(tests/reference/make_reference.py).",
        "Model: %s; seed %d; %d sites." % (gen["model"], ds["seed"], ds["nsites"]),
        "True tree: " + tree.newick(),
    ]
    return names, seqs, tree, gen, sim.nexus_text(names, seqs, comment)


# ---------------------------------------------------------------- mb output

def parse_newick(s):
    """Nested (label, children, length) tuples from a Newick string."""
    pos = 0

    def node():
        nonlocal pos
        kids = []
        label = None
        if s[pos] == "(":
            pos += 1
            while True:
                kids.append(node())
                if s[pos] == ",":
                    pos += 1
                    continue
                if s[pos] == ")":
                    pos += 1
                    break
                raise ValueError("bad Newick at %d" % pos)
        m = re.compile(r"[^,():;\[\]]*").match(s, pos)
        if m.group(0):
            label = m.group(0)
        pos = m.end()
        length = None
        if pos < len(s) and s[pos] == ":":
            m = re.compile(r":([-+0-9.eE]+)").match(s, pos)
            length = float(m.group(1))
            pos = m.end()
        return (label, kids, length)

    return node()


def read_trees(path):
    translate = {}
    trees = []
    in_translate = False
    with open(path) as f:
        for line in f:
            t = line.strip()
            if t.lower() == "translate":
                in_translate = True
                continue
            if in_translate:
                num, name = t.rstrip(",;").split()
                translate[num] = name
                if t.endswith(";"):
                    in_translate = False
                continue
            m = re.match(r"tree\s+gen\.(\d+)\s*=\s*(?:\[&U\]\s*)?(.*;)", t)
            if m:
                trees.append((int(m.group(1)), m.group(2)))
    return translate, trees


def tree_splits(newick, translate, first):
    """Non-trivial splits of a tree, each as the frozenset of taxon names on
    the side without `first`; also the edge lengths."""
    tree = parse_newick(newick)
    names = []
    lengths = []
    clades = []

    def walk(nd, is_root):
        label, kids, length = nd
        if length is not None:
            lengths.append(length)
        if not kids:
            names.append(translate.get(label, label))
            return frozenset([names[-1]])
        s = frozenset().union(*[walk(k, False) for k in kids])
        if not is_root:
            clades.append(s)
        return s

    full = walk(tree, True)
    n = len(full)
    out = set()
    for c in clades:
        side = c if first not in c else full - c
        if 1 < len(side) < n - 1:
            out.add(side)
    return out, lengths, tree


def mb_split_freqs(workdir, names):
    """mb's own split frequencies (sumt's .parts and .tstat files)."""
    parts = {}
    with open(os.path.join(workdir, "out.parts")) as f:
        for ln in f:
            a = ln.split()
            if len(a) == 2 and a[0].isdigit():
                parts[a[0]] = frozenset(n for n, c in zip(names, a[1]) if c == "*")
    freqs = {}
    with open(os.path.join(workdir, "out.tstat")) as f:
        for ln in f:
            a = ln.split()
            if len(a) >= 3 and a[0].isdigit():
                freqs[parts[a[0]]] = float(a[2])
    return freqs


def read_p(path):
    with open(path) as f:
        lines = [ln for ln in f if not ln.startswith("[")]
    header = lines[0].split()
    rows = np.array([[float(x) for x in ln.split()] for ln in lines[1:] if ln.strip()])
    return header, rows


# ---------------------------------------------------------------- statistics

def batch_means(series_by_run):
    """Pooled batch means over runs: each run's post-burn-in series is cut
    into NBATCH equal batches; all batch means are treated as independent."""
    bm = []
    for x in series_by_run:
        size = len(x) // NBATCH
        bm.append(x[: size * NBATCH].reshape(NBATCH, size).mean(axis=1))
    return np.concatenate(bm)


def summarise_scalar(series_by_run):
    allx = np.concatenate(series_by_run)
    mean = float(allx.mean())
    sd = float(allx.std(ddof=1))
    bm = batch_means(series_by_run)
    mcse = float(bm.std(ddof=1) / math.sqrt(len(bm)))
    dev2 = [(x - mean) ** 2 for x in series_by_run]
    bm2 = batch_means(dev2)
    mcse_var = float(bm2.std(ddof=1) / math.sqrt(len(bm2)))
    run_means = np.array([x.mean() for x in series_by_run])
    return {
        "mean": mean,
        "sd": sd,
        "mcse_mean": mcse,
        "mcse_sd": mcse_var / (2.0 * sd) if sd > 0 else 0.0,
        "mcse_mean_between_runs": float(run_means.std(ddof=1) / math.sqrt(len(run_means))),
        "ess": float(sd * sd / (mcse * mcse)) if mcse > 0 else float(len(allx)),
    }


def pruning_loglik(tree, translate, seqs, names, exch, freqs, shape):
    """Log-likelihood by pruning, for checking that mb's model is the one meant."""
    eig = sim.gtr_eigen(exch, freqs)
    rates = sim.gamma_category_means(shape, 4) if shape is not None else np.ones(1)
    idx = {n: i for i, n in enumerate(names)}
    codes = {b: i for i, b in enumerate(sim.BASES)}
    nsites = len(seqs[0])

    def cond(nd):
        label, kids, _ = nd
        if not kids:
            s = seqs[idx[translate.get(label, label)]]
            L = np.zeros((len(rates), nsites, 4))
            L[:, np.arange(nsites), [codes[c] for c in s]] = 1.0
            return L
        out = np.ones((len(rates), nsites, 4))
        for k in kids:
            Lk = cond(k)
            for c, r in enumerate(rates):
                P = sim.transition_matrix(eig, k[2] * r)
                out[c] *= Lk[c] @ P.T
        return out

    L = cond(tree)
    site = (L @ np.asarray(freqs)).mean(axis=0)
    return float(np.log(site).sum())


def log_double_factorial_odd(m):
    return float(sum(math.log(k) for k in range(1, m + 1, 2)))


# ---------------------------------------------------------------- mb driving

def mb_version():
    out = subprocess.run(["mb", "-v"], capture_output=True, text=True).stdout
    m = re.search(r"Version:\s*(\S+)", out)
    ver = m.group(1) if m else "unknown"
    pkg = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "mrbayes"],
                         capture_output=True, text=True).stdout.strip()
    return ver, pkg


def mb_block(data_file, model, seed, ngen, extra=""):
    lines = [
        "#NEXUS",
        "begin mrbayes;",
        "  set autoclose=yes nowarn=yes;",
        "  execute %s;" % data_file,
        "  set seed=%d swapseed=%d;" % (seed, seed + 1),
        "  " + BEAGLE,
    ]
    lines += ["  " + c for c in model_commands(model)]
    lines += [
        "  mcmc nruns=%d nchains=%d ngen=%d samplefreq=%d printfreq=%d "
        "diagnfreq=%d filename=out%s;" % (
            MB_COMMON["nruns"], MB_COMMON["nchains"], ngen, MB_COMMON["samplefreq"],
            max(ngen // 10, 1000), max(ngen // 10, 1000), extra),
        "  sump;",
        "  sumt;",
        "  quit;",
        "end;",
        "",
    ]
    return "\n".join(lines)


def start_mb(workdir, nexus, cmds):
    os.makedirs(workdir, exist_ok=True)
    with open(os.path.join(workdir, "data.nex"), "w") as f:
        f.write(nexus)
    with open(os.path.join(workdir, "commands.nex"), "w") as f:
        f.write(cmds)
    with open(os.path.join(workdir, "mb.log"), "w") as log:
        return subprocess.Popen(["mb", "commands.nex"], cwd=workdir, stdout=log,
                                stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)


def load_runs(workdir):
    runs = []
    r = 1
    while os.path.exists(os.path.join(workdir, "out.run%d.p" % r)):
        header, rows = read_p(os.path.join(workdir, "out.run%d.p" % r))
        translate, trees = read_trees(os.path.join(workdir, "out.run%d.t" % r))
        if len(trees) != len(rows):
            raise RuntimeError("run %d: %d trees but %d parameter rows" % (r, len(trees), len(rows)))
        start = int(math.floor(BURNIN * len(rows)))
        runs.append(dict(header=header, rows=rows[start:], translate=translate,
                         trees=trees[start:]))
        r += 1
    if not runs:
        raise RuntimeError("no mb output in " + workdir)
    return runs


PARAM_COLUMNS = [("tree_length", "TL"), ("kappa", "kappa"), ("gamma_shape", "alpha"),
                 ("freqA", "pi(A)"), ("freqC", "pi(C)"), ("freqG", "pi(G)"),
                 ("freqT", "pi(T)")]


def summarise(ds, runs, names, seqs):
    first = names[0]
    # Splits per sample.
    split_sets = []
    all_splits = set()
    for run in runs:
        per = []
        for _, nw in run["trees"]:
            s, _, _ = tree_splits(nw, run["translate"], first)
            per.append(s)
            all_splits |= s
        split_sets.append(per)
    splits = []
    sd_between = []
    for sp in all_splits:
        ind = [np.array([sp in s for s in per], dtype=float) for per in split_sets]
        summ = summarise_scalar(ind)
        if summ["mean"] < SPLIT_MIN:
            continue
        run_freqs = [float(x.mean()) for x in ind]
        sdr = float(np.std(run_freqs, ddof=1))
        splits.append({
            "taxa": sorted(sp, key=lambda n: names.index(n)),
            "freq": summ["mean"],
            "mcse": summ["mcse_mean"],
            "mcse_between_runs": summ["mcse_mean_between_runs"],
            "sd_between_runs": sdr,
            "run_freqs": run_freqs,
            "ess": summ["ess"],
        })
        if summ["mean"] >= 0.1:
            sd_between.append(sdr)
    splits.sort(key=lambda d: (-d["freq"], d["taxa"]))

    # Scalar parameters.
    header = runs[0]["header"]
    params = {}
    for key, col in PARAM_COLUMNS:
        if col not in header:
            continue
        j = header.index(col)
        series = [run["rows"][:, j] for run in runs]
        params[key] = summarise_scalar(series)
        params[key]["sampled_range"] = [float(min(x.min() for x in series)),
                                        float(max(x.max() for x in series))]
    j = header.index("LnL")
    params["log_likelihood"] = summarise_scalar([run["rows"][:, j] for run in runs])

    # mb's model must be ours: recompute lnL and log prior of a few samples.
    checks = []
    run = runs[0]
    n = len(names)
    for k in np.linspace(0, len(run["trees"]) - 1, 5).astype(int):
        row = dict(zip(header, run["rows"][k]))
        _, lengths, tree = tree_splits(run["trees"][k][1], run["translate"], first)
        if ds["model"] == "JC69":
            exch, freqs, shape = (1.0,) * 6, (0.25,) * 4, None
            lp_model = 0.0
        else:
            kap = row["kappa"]
            exch = (1.0, kap, 1.0, 1.0, kap, 1.0)
            freqs = tuple(row["pi(%s)" % b] for b in sim.BASES)
            shape = row["alpha"]
            # Exponential(1) shape, Dirichlet(1,1,1,1) frequencies; mb counts the
            # kappa prior as the Beta(1,1) density of kappa/(1+kappa), which is 0.
            lp_model = -shape + math.log(6.0)
        lnl = pruning_loglik(tree, run["translate"], seqs, names, exch, freqs, shape)
        lp = (sum(math.log(EDGE_RATE) - EDGE_RATE * t for t in lengths)
              - log_double_factorial_odd(2 * n - 5) + lp_model)
        checks.append({"gen": run["trees"][k][0], "mb_lnl": row["LnL"], "our_lnl": lnl,
                       "mb_lnprior": row["LnPr"], "our_lnprior": lp})
    return splits, params, sd_between, checks


# ---------------------------------------------------------------- prior check

PRIOR_NTAX = 8
PRIOR_NGEN = 8000000
PRIOR_SEED = 7399
PRIOR_QUANTILES = (0.01, 0.1, 0.5, 0.9, 0.99)


def prior_nexus():
    names = ["t%d" % i for i in range(1, PRIOR_NTAX + 1)]
    rng = np.random.default_rng(1)
    seqs = ["".join(rng.choice(list(sim.BASES), 20)) for _ in names]
    return sim.nexus_text(names, seqs)


def summarise_prior(runs):
    """Data-free run of the HKY+G setup against the stated priors: for each
    quantity its mean and its distribution function at a few quantiles, with
    batch-means z-scores (KS tests would ignore the autocorrelation)."""
    header = runs[0]["header"]
    col = lambda c: [r["rows"][:, header.index(c)] for r in runs]
    nedges = 2 * PRIOR_NTAX - 3
    quantities = [
        ("kappa/(1+kappa)", "Uniform(0, 1)", [k / (1 + k) for k in col("kappa")],
         stats.uniform()),
        ("gamma_shape", "Exponential(rate 1)", col("alpha"), stats.expon()),
        ("freqA", "Beta(1, 3), the marginal of Dirichlet(1, 1, 1, 1)", col("pi(A)"),
         stats.beta(1, 3)),
        ("tree_length", "Gamma(shape %d, scale %g), the sum of %d Exponential(rate %g)"
         % (nedges, 1.0 / EDGE_RATE, nedges, EDGE_RATE), col("TL"),
         stats.gamma(nedges, scale=1.0 / EDGE_RATE)),
    ]
    out = {}
    for name, label, series, dist in quantities:
        m = summarise_scalar(series)
        xs = [float(dist.ppf(q)) for q in PRIOR_QUANTILES]
        cdf = [summarise_scalar([(v < x).astype(float) for v in series]) for x in xs]
        out[name] = {
            "prior": label,
            "mean": {"expected": float(dist.mean()), "sampled": m["mean"],
                     "z": (m["mean"] - dist.mean()) / m["mcse_mean"]},
            "cdf": {"x": xs, "expected": list(PRIOR_QUANTILES),
                    "sampled": [c["mean"] for c in cdf],
                    "z": [(c["mean"] - q) / c["mcse_mean"] for c, q in zip(cdf, PRIOR_QUANTILES)]},
            "sampled_range": [float(min(v.min() for v in series)),
                              float(max(v.max() for v in series))],
        }
    return out


# ---------------------------------------------------------------- main

def write_json(path, obj):
    """Indented JSON with short lists on one line and 8 significant digits."""
    def rounded(x):
        if isinstance(x, float):
            return float("%.8g" % x)
        if isinstance(x, dict):
            return {k: rounded(v) for k, v in x.items()}
        if isinstance(x, list):
            return [rounded(v) for v in x]
        return x
    text = json.dumps(rounded(obj), indent=1)
    text = re.sub(r"\[\s*([^\[\]{}]*?)\s*\]",
                  lambda m: "[" + re.sub(r",\s+", ", ", m.group(1)) + "]", text)
    with open(path, "w") as f:
        f.write(text + "\n")


def check_against_mb(ds, wd, names, splits, checks):
    """Our reading of mb's files must agree with mb's own summaries, and mb's
    likelihood and prior with ours: otherwise the model is not the one meant."""
    theirs = mb_split_freqs(wd, names)
    for sp in splits:
        key = frozenset(sp["taxa"])
        if key not in theirs and sp["freq"] < 0.1:
            continue                  # sumt lists splits down to its minpartfreq only
        if abs(theirs.get(key, -1.0) - sp["freq"]) > 1e-6:
            sys.exit("%s: split %s: frequency %g here, %s by sumt"
                     % (ds["name"], sp["taxa"], sp["freq"], theirs.get(key)))
    dl = max(abs(c["mb_lnl"] - c["our_lnl"]) for c in checks)
    dp = max(abs(c["mb_lnprior"] - c["our_lnprior"]) for c in checks)
    if dl > 0.05 or dp > 1e-3:
        sys.exit("%s: mb's log-likelihood or log prior differs from ours by %g, %g"
                 % (ds["name"], dl, dp))


def reference_record(ds, gen, names, ngen, cmds, version, pkg, runs, splits, params,
                     sd_between, checks):
    return {
        "name": ds["name"],
        "data_file": "tests/data/reference/%s.nex" % ds["name"],
        "taxa": names,
        "nsites": ds["nsites"],
        "model": ds["model"],
        "priors": priors_description(ds["model"]),
        "generating": gen,
        "mrbayes": {
            "version": version,
            "debian_package": pkg,
            "commands": cmds.replace("data.nex", ds["name"] + ".nex"),
            "nruns": MB_COMMON["nruns"],
            "nchains": MB_COMMON["nchains"],
            "ngen": ngen,
            "samplefreq": MB_COMMON["samplefreq"],
            "burnin_fraction": BURNIN,
            "samples_after_burnin": sum(len(r["rows"]) for r in runs),
        },
        "method": (
            "Per run the first %d%% of samples are discarded; the rest are pooled. "
            "mcse: batch means, each run cut into %d batches, all batch means treated "
            "as independent; mcse_sd by the same batch means of squared deviations "
            "(delta method); mcse_mean_between_runs: sd of run means / sqrt(nruns). "
            "Splits are non-trivial splits, given as the taxa on the side without "
            "the first taxon, listed if their frequency is at least %g."
            % (int(BURNIN * 100), NBATCH, SPLIT_MIN)),
        "splits": splits,
        "parameters": params,
        "diagnostics": {
            "asdsf": float(np.mean(sd_between)) if sd_between else 0.0,
            "max_sd_split_freq_between_runs": max(s["sd_between_runs"] for s in splits),
            "max_split_mcse": max(s["mcse"] for s in splits),
            "min_param_ess": min(p["ess"] for p in params.values()),
            "likelihood_check": checks,
        },
    }


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--only", help="one data set by name (skips the prior check)")
    ap.add_argument("--ngen", type=int, help="override the number of generations")
    ap.add_argument("--keep", metavar="DIR",
                    help="directory for mb's files (default: a temporary one, removed)")
    ap.add_argument("--reuse", metavar="DIR",
                    help="summarise mb's files left in DIR by --keep instead of running mb")
    ap.add_argument("--no-mb", action="store_true", help="write the NEXUS files only")
    args = ap.parse_args()

    if shutil.which("mb") is None and not args.no_mb:
        sys.exit("mb (Debian package mrbayes) is needed to regenerate the summaries")
    chosen = [d for d in DATASETS if args.only in (None, d["name"])]
    if not chosen:
        sys.exit("no data set named %s" % args.only)
    os.makedirs(OUT, exist_ok=True)

    workroot = args.reuse or args.keep or tempfile.mkdtemp(prefix="mbref_")
    procs = {}
    try:
        jobs = []
        for ds in chosen:
            names, seqs, tree, gen, nexus = make_dataset(ds)
            with open(os.path.join(OUT, ds["name"] + ".nex"), "w") as f:
                f.write(nexus)
            print("%s: true tree %s" % (ds["name"], tree.newick()))
            ngen = args.ngen or ds["ngen"]
            cmds = mb_block("data.nex", ds["model"], ds["mb_seed"], ngen)
            jobs.append((ds, names, seqs, gen, ngen, cmds))
            if not (args.no_mb or args.reuse):
                procs[ds["name"]] = start_mb(os.path.join(workroot, ds["name"]), nexus, cmds)
        if args.no_mb:
            return
        prior = args.only is None
        if prior and not args.reuse:
            cmds = mb_block("data.nex", "HKY+G", PRIOR_SEED, args.ngen or PRIOR_NGEN, " data=no")
            procs["prior"] = start_mb(os.path.join(workroot, "prior"), prior_nexus(), cmds)

        version, pkg = mb_version()
        for ds, names, seqs, gen, ngen, cmds in jobs:
            wait_for(procs, ds["name"], workroot)
            wd = os.path.join(workroot, ds["name"])
            runs = load_runs(wd)
            splits, params, sd_between, checks = summarise(ds, runs, names, seqs)
            check_against_mb(ds, wd, names, splits, checks)
            result = reference_record(ds, gen, names, ngen, cmds, version, pkg, runs,
                                      splits, params, sd_between, checks)
            write_json(os.path.join(OUT, ds["name"] + ".json"), result)
            print_summary(result)
        if prior:
            wait_for(procs, "prior", workroot)
            res = summarise_prior(load_runs(os.path.join(workroot, "prior")))
            write_json(os.path.join(OUT, "prior_check.json"), {
                "what": "data-free mb run (mcmc data=no) of the HKY+G setup on %d taxa; "
                        "z: (sampled - expected) / batch-means standard error" % PRIOR_NTAX,
                "mrbayes_version": version,
                "ngen": args.ngen or PRIOR_NGEN,
                "quantities": res})
            for name, d in res.items():
                print("prior %-16s mean z %+.2f; cdf z %s; range %s" % (
                    name, d["mean"]["z"], " ".join("%+.1f" % z for z in d["cdf"]["z"]),
                    d["sampled_range"]))
    finally:
        for proc in procs.values():
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        if not (args.keep or args.reuse):
            shutil.rmtree(workroot, ignore_errors=True)


def wait_for(procs, name, workroot):
    proc = procs.get(name)
    if proc is not None and proc.wait() != 0:
        sys.exit("mb failed on %s; see %s/%s/mb.log (use --keep)" % (name, workroot, name))


def print_summary(r):
    print("\n== %s (%d samples)" % (r["name"], r["mrbayes"]["samples_after_burnin"]))
    for s in r["splits"]:
        print("  %-24s %.4f  mcse %.4f  between-run sd %.4f" % (
            ",".join(s["taxa"]), s["freq"], s["mcse"], s["sd_between_runs"]))
    for k, p in r["parameters"].items():
        print("  %-14s mean %.5f (mcse %.5f)  sd %.5f (mcse %.5f)  ess %.0f" % (
            k, p["mean"], p["mcse_mean"], p["sd"], p["mcse_sd"], p["ess"]))
    d = r["diagnostics"]
    print("  asdsf %.4f  max split mcse %.4f  min ess %.0f" % (
        d["asdsf"], d["max_split_mcse"], d["min_param_ess"]))
    for c in d["likelihood_check"]:
        print("  gen %d: lnL mb %.3f ours %.3f; lnPr mb %.4f ours %.4f" % (
            c["gen"], c["mb_lnl"], c["our_lnl"], c["mb_lnprior"], c["our_lnprior"]))


if __name__ == "__main__":
    main()
