"""Bayesian phylogenetic analysis of the bundled DNA alignment.

Reads a NEXUS DNA matrix (36 taxa, 1200 sites, simulated under GTR+G4; the
generating tree is in data/simulated_36taxa_true.tre), builds the GTR+G4
model with its priors and a random starting tree, and runs one Markov chain
with the Larget-Simon, edge-length and tree-scaler moves on the tree, the
Dirichlet moves on the exchangeabilities and base frequencies, and a
slice-sampled gamma shape. It prints a progress line every so many cycles,
writes the sampled trees as a NEXUS trees file and the sampled parameters
as a tab-separated file (the layouts that trace viewers and tree
summarisers read), and ends with a summary of the posterior.

    PYTHONPATH=build/modules /usr/bin/python3 examples/analysis.py [--cycles N]

The core is single-threaded: run independent chains as separate processes
(see the README).
"""
import argparse
import math
import os
import sys
import time

import _Brastel  # noqa: F401  (vector conversions used by the other modules)
import _Hostrum  # noqa: F401  (the coded matrices that _Tovask returns)
import _Kindrel
import _Gaverin
import _Tovask
import _Sorvanta

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "data", "simulated_36taxa.nex")
TRUE_TREE = os.path.join(HERE, "data", "simulated_36taxa_true.tre")

RATE_NAMES = ["r(A<->C)", "r(A<->G)", "r(A<->T)", "r(C<->G)", "r(C<->T)", "r(G<->T)"]
FREQ_NAMES = ["pi(A)", "pi(C)", "pi(G)", "pi(T)"]


def positive(text):
    n = int(text)
    if n < 1:
        raise argparse.ArgumentTypeError("must be at least 1, not %s" % text)
    return n


def parse_args():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--cycles", type=positive, default=20000, help="cycles to run (default 20000, about a minute)")
    p.add_argument("--sample-every", type=positive, default=20, help="cycles between samples (default 20)")
    p.add_argument("--print-every", type=positive, default=1000, help="cycles between progress lines (default 1000)")
    p.add_argument("--burnin", type=float, default=0.25, help="fraction of samples left out of the summary")
    p.add_argument("--seed", type=int, default=13579, help="seed of the random number generator")
    p.add_argument("--start", default="random", help="starting tree: 'random' or a file holding a Newick tree")
    p.add_argument("--out", default="analysis_out", help="folder for the trees and parameter files")
    return p.parse_args()


def read_data(path):
    reader = _Tovask.NexusReaderBase(-1)
    reader.readFile(path)
    taxa = list(reader.getTaxLabels())
    return taxa, _Tovask.getLastNexusDiscreteMatrix(reader, False)


def preorder(tree):
    nd = tree.getFirstPreorder()
    while nd is not None:
        yield nd
        nd = nd.getNextPreorder()


def splits_of(tree, ntax):
    """The non-trivial splits of a tree, each as the set of taxon numbers on
    the side that does not hold taxon 0."""
    below = {}
    out = []
    for nd in reversed(list(preorder(tree))):
        if nd.isTip():
            below[nd.getNodeNumber()] = frozenset([nd.getNodeNumber()])
            continue
        s = frozenset()
        c = nd.getLeftChild()
        while c is not None:
            s |= below[c.getNodeNumber()]
            c = c.getRightSib()
        below[nd.getNodeNumber()] = s
        if 1 < len(s) < ntax - 1:
            out.append(s if 0 not in s else frozenset(range(ntax)) - s)
    return out


def gtr_gamma_with_priors():
    m = _Sorvanta.GTRModelBase()
    m.setNGammaRates(4)
    m.setShape(0.5)
    m.setRelRatePrior(_Kindrel.DirichletDistBase([1.0] * 6))
    m.setStateFreqPrior(_Kindrel.DirichletDistBase([1.0] * 4))
    m.setDiscreteGammaShapePrior(_Kindrel.ExponentialDistBase(1.0))
    edge_prior = _Kindrel.ExponentialDistBase(10.0)  # mean 0.1
    m.setExternalEdgeLenPrior(edge_prior)
    m.setInternalEdgeLenPrior(edge_prior)
    return m


def starting_tree(args, taxa, lot):
    tree = _Gaverin.TreeBase()
    if args.start == "random":
        _Gaverin.TreeManipBase(tree).equiprobTree(len(taxa), lot, _Kindrel.ExponentialDistBase(10.0),
                                                  _Kindrel.ExponentialDistBase(10.0))
        for nd in preorder(tree):
            if nd.isTip():
                nd.setNodeName(taxa[nd.getNodeNumber()])
    else:
        with open(args.start) as f:
            tree.buildFromString(f.read().strip(), False)
        tree.rectifyNumbers(taxa)
    return tree


class Analysis:
    def __init__(self, args):
        self.args = args
        self.taxa, matrix = read_data(DATA)
        self.lot = _Kindrel.LotBase(args.seed)
        self.model = gtr_gamma_with_priors()
        self.partition = _Sorvanta.PartitionModelBase()
        self.partition.addModel(self.model)
        self.likelihood = _Sorvanta.TreeLikelihoodBase(self.partition)
        self.likelihood.copyDataFromDiscreteMatrix(matrix, [])
        self.tree = starting_tree(args, self.taxa, self.lot)
        self.likelihood.prepareForLikelihood(self.tree)

        self.jpm = _Sorvanta.JointPriorManagerBase()
        self.chain = _Sorvanta.MCMCChainManagerBase(self.jpm)
        # The model's own updaters and prior terms: the gamma shape, the
        # edge-length priors and the joint priors of the two vectors.
        self.chain.addMCMCUpdaters(self.model, self.tree, self.likelihood, self.lot, 0, 1, 0)
        nedges = self.tree.getNNodes() - 1
        self.moves = {
            "LS": self.add_move(_Sorvanta.LargetSimonMove(), "larget_simon", nedges // 2),
            "Edge": self.add_move(_Sorvanta.EdgeMove(), "edge_move", nedges // 4),
            "Scale": self.add_move(_Sorvanta.TreeScalerMove(), "tree_scaler", 1),
            "Rates": self.add_move(_Sorvanta.RelRatesMove(), "1_relrates", 1),
            "Freqs": self.add_move(_Sorvanta.StateFreqMove(), "1_state_freqs", 1),
        }
        self.chain.finalize()
        self.chain.refreshLastLnLike()

    def add_move(self, move, name, weight):
        move.setName(name)
        move.setWeight(max(weight, 1))
        move.setTree(self.tree)
        move.setModel(self.model)
        move.setTreeLikelihood(self.likelihood)
        move.setLot(self.lot)
        self.chain.addMove(move)
        return move

    # ---- what one sample holds -------------------------------------------

    def parameter_names(self):
        return ["LnL", "LnPr", "TL"] + RATE_NAMES + FREQ_NAMES + ["alpha"]

    def parameter_values(self):
        rates = list(self.model.getRelRates())
        total = sum(rates)
        return ([self.chain.getLastLnLike(), self.jpm.getLogJointPrior(), self.tree.edgeLenSum()] +
                [r / total for r in rates] + list(self.model.getStateFreqs()) + [self.model.getShape()])

    # ---- the run ------------------------------------------------------------

    def run(self):
        a = self.args
        os.makedirs(a.out, exist_ok=True)
        trees_path = os.path.join(a.out, "analysis.t")
        params_path = os.path.join(a.out, "analysis.p")
        samples, split_counts, start = [], [], time.time()
        burnin_cycles = int(a.cycles * a.burnin)
        # Tuning values adapt during the burn-in only, so that the chain
        # after it is a time-homogeneous Markov chain.
        self.chain.setAdapting(True)
        with open(trees_path, "w") as tf, open(params_path, "w") as pf:
            self.write_trees_header(tf)
            pf.write("[ID: %d]\n" % a.seed)
            pf.write("\t".join(["Gen"] + self.parameter_names()) + "\n")
            self.progress_header()
            for cycle in range(1, a.cycles + 1):
                if cycle == burnin_cycles + 1:
                    self.chain.setAdapting(False)
                self.chain.updateAllUpdaters()
                if cycle % a.sample_every == 0:
                    values = self.parameter_values()
                    samples.append(values)
                    split_counts.append(splits_of(self.tree, len(self.taxa)))
                    pf.write("\t".join([str(cycle)] + ["%.6f" % v for v in values]) + "\n")
                    tf.write("   tree gen.%d = [&U] %s;\n" % (cycle, self.tree.makeNumberedNewick(6)))
                if cycle % a.print_every == 0 or cycle == a.cycles:
                    self.progress(cycle, time.time() - start)
            tf.write("end;\n")
        elapsed = time.time() - start
        print("\nwrote %s and %s" % (trees_path, params_path))
        # The samples of the burn-in are those taken while the chain adapted.
        self.summary(samples, split_counts, burnin_cycles // a.sample_every, elapsed)

    def write_trees_header(self, f):
        f.write("#NEXUS\n\nbegin trees;\n   translate\n")
        f.write(",\n".join("      %d %s" % (i + 1, name) for i, name in enumerate(self.taxa)))
        f.write(";\n")

    def progress_header(self):
        print("%8s %12s %10s  %s  %8s" % ("cycle", "lnL", "lnPrior",
                                          " ".join("%6s" % k for k in self.moves), "seconds"))

    def progress(self, cycle, seconds):
        rates = []
        for move in self.moves.values():
            n = move.getNumAttempts()
            rates.append("%5.1f%%" % (100.0 * move.getNumAccepts() / n) if n else "     -")
        print("%8d %12.3f %10.3f  %s  %8.1f" % (cycle, self.chain.getLastLnLike(), self.jpm.getLogJointPrior(),
                                                 " ".join(rates), seconds))
        sys.stdout.flush()

    def summary(self, samples, split_counts, keep, elapsed):
        a = self.args
        post, post_splits = samples[keep:], split_counts[keep:]
        n = len(post)
        print("\nsummary of %d samples after a burn-in of %d:" % (n, keep))
        if n == 0:
            return
        names = self.parameter_names()
        print("  mean log-likelihood %.3f" % (sum(v[0] for v in post) / n))
        print("\n  %-10s %10s %10s %10s" % ("parameter", "mean", "2.5%", "97.5%"))
        for j, name in enumerate(names[2:], start=2):
            col = sorted(v[j] for v in post)
            lo, hi = col[int(0.025 * (n - 1))], col[int(math.ceil(0.975 * (n - 1)))]
            print("  %-10s %10.4f %10.4f %10.4f" % (name, sum(col) / n, lo, hi))

        counts = {}
        for sample in post_splits:
            for s in sample:
                counts[s] = counts.get(s, 0) + 1
        true_splits = self.true_splits()
        print("\n  splits with posterior frequency of at least 0.1 (one symbol per taxon, in the order of the data;")
        print("  '*' the side without %s; T: a split of the generating tree):" % self.taxa[0])
        for s, c in sorted(counts.items(), key=lambda kv: -kv[1]):
            if c < 0.1 * n:
                break
            pattern = "".join("*" if i in s else "." for i in range(len(self.taxa)))
            print("  %s %6.3f %s" % (pattern, c / n, "T" if s in true_splits else ""))
        print("\n  %.1f seconds, %.2f seconds per 1000 cycles" % (elapsed, 1000.0 * elapsed / a.cycles))

    def true_splits(self):
        tree = _Gaverin.TreeBase()
        with open(TRUE_TREE) as f:
            tree.buildFromString(f.read().strip(), False)
        tree.rectifyNumbers(self.taxa)
        return set(splits_of(tree, len(self.taxa)))


def main():
    Analysis(parse_args()).run()


if __name__ == "__main__":
    main()
