"""Example analysis on the bundled data.

Reads two Newick trees, reroots and ladderizes the first, writes it back,
lists the splits of its nodes and compares the two trees by their
Robinson-Foulds distance. Then reads a DNA alignment of the same taxa from a
NEXUS file and computes the log-likelihood of each tree under JC69 and under
HKY85 with four discrete-gamma rate categories.
"""
import os

import _Brastel  # noqa: F401  (vector conversions used by the other modules)
import _Hostrum  # noqa: F401  (the coded matrices that _Tovask returns)
import _Kindrel  # noqa: F401
import _Gaverin
import _Tovask
import _Sorvanta

HERE = os.path.dirname(os.path.abspath(__file__))


TAXA = ["Ailuro", "Bruvel", "Cassin", "Dorm", "Esk", "Faro", "Gil", "Hamm"]


def read_trees(path):
    """Trees whose tips are numbered after TAXA, so that splits compare."""
    trees = []
    with open(path) as f:
        for line in f:
            line = line.strip()
            if line:
                t = _Gaverin.TreeBase()
                t.buildFromString(line, False)
                t.rectifyNumbers(TAXA)
                trees.append(t)
    return trees


def preorder(tree):
    nd = tree.getFirstPreorder()
    while nd is not None:
        yield nd
        nd = nd.getNextPreorder()


def main():
    first, second = read_trees(os.path.join(HERE, "data", "two_trees.tre"))
    print("tree as read:      ", first.makeNewick(5))

    first.rerootAtTip(first.findTipByName("Faro"))
    print("rerooted at Faro:  ", first.makeNewick(5))

    first.ladderize(False)
    print("ladderized:        ", first.makeNewick(5))

    ntax = first.getNTips()
    first.recalcAllSplits(ntax)
    print("\nsplits (one symbol per taxon: %s):" % " ".join(TAXA))
    for nd in preorder(first):
        if nd.isInternal():
            print("  ", nd.getSplit().createPatternRepresentation())

    print("\nRobinson-Foulds distance to the second tree:", first.robinsonFoulds(second))

    reader = _Tovask.NexusReaderBase(-1)
    reader.readFile(os.path.join(HERE, "data", "eight_taxa.nex"))
    matrix = _Tovask.getLastNexusDiscreteMatrix(reader, False)
    assert list(reader.getTaxLabels()) == TAXA
    print("\nlog-likelihoods of %d sites:" % matrix.getMatrix(0).getNChar())
    for name, model in (("JC69", jc()), ("HKY85+G4", hky_gamma())):
        partition = _Sorvanta.PartitionModelBase()
        partition.addModel(model)
        likelihood = _Sorvanta.TreeLikelihoodBase(partition)
        likelihood.copyDataFromDiscreteMatrix(matrix, [])
        values = []
        for tree in (first, second):
            likelihood.prepareForLikelihood(tree)
            values.append(likelihood.calcLnL(tree))
        print("   %-9s first tree %.5f, second tree %.5f" % (name, values[0], values[1]))


def jc():
    return _Sorvanta.JCModelBase()


def hky_gamma():
    m = _Sorvanta.HKYModelBase()
    m.setKappa(4.0)
    m.setNucleotideFreqs(0.3, 0.2, 0.2, 0.3)
    m.setNGammaRates(4)
    m.setShape(0.5)
    return m


if __name__ == "__main__":
    main()
