"""Shared by the cache tests: data and trees made here, an exact copy of a
tree, and the log-likelihood a fresh likelihood gives for it."""
import _Sorvanta
from test_likelihood import DNA, hky, make_tree, nodes_of, random_newick, read_matrix  # noqa: F401 (re-exported)


def random_rows(rng, ntax, nchar):
    return {"t%d" % i: "".join(rng.choice(list(DNA), nchar)) for i in range(ntax)}


def internals_of(tree):
    return [nd for nd in nodes_of(tree) if nd.isInternal()]


def _clade(nd):
    if nd.isTip():
        text = str(nd.getNodeNumber())
    else:
        kids = []
        c = nd.getLeftChild()
        while c is not None:
            kids.append(_clade(c))
            c = c.getRightSib()
        text = "(" + ",".join(kids) + ")"
    return "%s:%r" % (text, nd.getEdgeLen())


def exact_copy(tree):
    """The same tree, numbers and every length to the last bit (the root
    tip's edge is the subroot's)."""
    root = tree.getFirstPreorder()
    sub = root.getLeftChild()
    parts = ["%d:%r" % (root.getNodeNumber(), sub.getEdgeLen())]
    c = sub.getLeftChild()
    while c is not None:
        parts.append(_clade(c))
        c = c.getRightSib()
    copy = make_tree("(" + ",".join(parts) + ")")
    copy.setRootedness(tree.isRooted())
    return copy


def partition_model(*models):
    pm = _Sorvanta.PartitionModelBase()
    for m in models:
        pm.addModel(m)
    return pm


def fresh_lnl(tree, pm, matrix, partition=()):
    """What a likelihood that never saw the tree gives for an exact copy of it."""
    copy = exact_copy(tree)
    L = _Sorvanta.TreeLikelihoodBase(pm)
    L.copyDataFromDiscreteMatrix(matrix, list(partition))
    L.prepareForLikelihood(copy)
    return L.calcLnL(copy)
