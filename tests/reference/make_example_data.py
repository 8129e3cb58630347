"""The simulated alignment for the example analysis (examples/data/).

    /usr/bin/python3 tests/reference/make_example_data.py

Writes examples/data/simulated_36taxa.nex (GTR+G4, 36 taxa, 1200 sites) and
the generating tree as examples/data/simulated_36taxa_true.tre. Deterministic.
"""
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)

import simulate as sim  # noqa: E402

SEED = 36120
NTAX = 36
NSITES = 1200
# Exchangeabilities AC AG AT CG CT GT, frequencies A C G T: values of the
# kind a mitochondrial or nuclear gene gives, transitions well above transversions.
EXCH = (1.2, 4.5, 0.9, 1.1, 5.3, 1.0)
FREQS = (0.30, 0.21, 0.23, 0.26)
SHAPE = 0.6
INTERNAL_MEAN = 0.03
EXTERNAL_MEAN = 0.06


def main():
    rng = np.random.default_rng(SEED)
    names = ["t%d" % i for i in range(1, NTAX + 1)]
    tree = sim.random_tree(rng, names, INTERNAL_MEAN, EXTERNAL_MEAN)
    seqs = sim.simulate(rng, tree, NSITES, EXCH, FREQS, SHAPE, 4)
    comment = [
        "Simulated data, not real sequences (tests/reference/make_example_data.py).",
        "Generating model: GTR+G4 (4 equiprobable gamma categories, category means),",
        "  exchangeabilities AC AG AT CG CT GT = %s," % " ".join("%g" % x for x in EXCH),
        "  frequencies A C G T = %s, gamma shape %g." % (" ".join("%g" % x for x in FREQS), SHAPE),
        "Tree: uniform random unrooted topology, exponential edge lengths",
        "  (mean %g internal, %g external), true tree length %.4f;" % (
            INTERNAL_MEAN, EXTERNAL_MEAN, tree.tree_length()),
        "  the tree is in simulated_36taxa_true.tre.",
        "Seed %d (numpy default_rng), %d taxa, %d sites." % (SEED, NTAX, NSITES),
    ]
    out = os.path.join(ROOT, "examples", "data")
    with open(os.path.join(out, "simulated_36taxa.nex"), "w") as f:
        f.write(sim.nexus_text(names, seqs, comment))
    with open(os.path.join(out, "simulated_36taxa_true.tre"), "w") as f:
        f.write(tree.newick() + "\n")
    ext = [l for (a, b), l in zip(tree.edges, tree.lengths) if a < NTAX or b < NTAX]
    inner = [l for (a, b), l in zip(tree.edges, tree.lengths) if a >= NTAX and b >= NTAX]
    p = np.array([[np.mean([x != y for x, y in zip(s, t)]) for t in seqs] for s in seqs])
    print("tree length %.4f; internal edges %.4f..%.4f (%d below 0.005); "
          "largest p-distance %.3f, mean %.3f; variable sites %d" % (
              tree.tree_length(), min(inner), max(inner), sum(x < 0.005 for x in inner),
              p.max(), p[np.triu_indices(NTAX, 1)].mean(),
              sum(len(set(col)) > 1 for col in zip(*seqs))))
    print("external edges %.4f..%.4f" % (min(ext), max(ext)))


if __name__ == "__main__":
    main()
