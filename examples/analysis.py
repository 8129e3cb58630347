"""Example analysis on the bundled data.

Reads two Newick trees, reroots and ladderizes the first, writes it back,
lists the splits of its nodes and compares the two trees by their
Robinson-Foulds distance.
"""
import os

import _Brastel  # noqa: F401  (vector conversions used by the other modules)
import _Kindrel  # noqa: F401
import _Gaverin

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


if __name__ == "__main__":
    main()
